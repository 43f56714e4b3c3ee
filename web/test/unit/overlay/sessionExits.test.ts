import { beforeEach, describe, expect, it, vi } from 'vitest'
import { LOGOUT_FAILED } from '../../../src/auth/authController'
import type { QaEntry } from '../../../src/listening/audioStore'
import { createEndSessionFlow, DATA_NOT_SAVED, type EndSessionFlowDeps } from '../../../src/overlay/endSessionFlow'
import { createSessionLogout } from '../../../src/overlay/sessionLogout'
import { captureConsole } from '../consoleLines'
import { deferred, settle } from '../listening/helpers'

const HISTORY: QaEntry[] = [
  { question: 'Why us?', answer: 'Your team.', time: '09:00 AM' },
  { question: 'Salary?', answer: 'Market rate.', time: '09:05 AM' },
]

/** The flow over recording fakes: `steps` lists what it did, in order. */
function endFlow(overrides: { sessionType?: 'free' | 'full'; saveTranscript?: boolean; history?: QaEntry[] } = {}) {
  const steps: string[] = []
  const step = (name: string) => vi.fn((..._args: unknown[]) => void steps.push(name))
  let history = overrides.history ?? HISTORY
  let claimed = false
  const session = {
    sessionType: overrides.sessionType ?? 'full',
    saveTranscript: overrides.saveTranscript ?? true,
    recordFreeSessionEnd: step('recordFreeSessionEnd'),
  }
  const ui = {
    setShowEndConfirm: step('setShowEndConfirm'),
    setView: step('setView'),
    setStep: step('setStep'),
    setClosingNotice: step('setClosingNotice'),
  }
  const deps = {
    claim: () => !claimed && (claimed = true),
    endSession: vi.fn(async (reason: string) => {
      steps.push(`endSession ${reason}`)
      history = [] // as the lifecycle's end resets the audio store
      return true
    }),
    session: () => session,
    qaHistory: () => history,
    writeClipboard: vi.fn(async (_text: string) => void steps.push('writeClipboard')),
    stopAllCaptures: vi.fn(async () => void steps.push('stopAllCaptures')),
    resetTimer: step('resetTimer'),
    audio: () => ({ resetAudioState: step('resetAudioState'), clearDetectedQuestions: step('clearDetectedQuestions') }),
    ui: () => ui,
  } satisfies EndSessionFlowDeps
  return { flow: createEndSessionFlow(deps), deps, steps, session, ui }
}

let lines: string[]
beforeEach(() => {
  lines = captureConsole()
})

describe('end of session', () => {
  it('tells the backend, copies the Q&A as it stood, stops both captures and returns to the first step', async () => {
    const { flow, deps, steps, ui } = endFlow({ sessionType: 'free' })
    await flow.end()
    expect(steps).toEqual([
      'writeClipboard',
      'endSession user_ended',
      'recordFreeSessionEnd',
      'stopAllCaptures',
      'resetTimer',
      'resetAudioState',
      'clearDetectedQuestions',
      'setShowEndConfirm',
      'setView',
      'setStep',
    ])
    expect(deps.writeClipboard).toHaveBeenCalledWith('Q1: Why us?\nA1: Your team.\n\nQ2: Salary?\nA2: Market rate.')
    expect(ui.setShowEndConfirm).toHaveBeenCalledWith(false)
    expect(ui.setView).toHaveBeenCalledWith('create')
    expect(ui.setStep).toHaveBeenCalledWith('type')
  })

  it('runs once however often it is asked while it waits for the backend, the meter included', async () => {
    const { flow, deps } = endFlow()
    const backend = deferred<boolean>()
    deps.endSession.mockImplementation(() => backend.promise)
    const first = flow.end()
    void flow.end()
    void flow.end()
    backend.resolve(true)
    await first
    await settle()
    expect(deps.endSession).toHaveBeenCalledTimes(1)
    expect(deps.stopAllCaptures).toHaveBeenCalledTimes(1)
  })

  it('copies while the click that ended the session is still under way, before any call goes out', () => {
    const { flow, deps } = endFlow()
    deps.endSession.mockImplementation(() => new Promise<boolean>(() => {}))
    void flow.end()
    expect(deps.writeClipboard).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['"Save Transcript" off', { saveTranscript: false }],
    ['an empty history', { history: [] }],
  ])('leaves the clipboard alone with %s', async (_, options) => {
    const { flow, deps } = endFlow(options)
    await flow.end()
    expect(deps.writeClipboard).not.toHaveBeenCalled()
  })

  it('records no free-session end for a full session', async () => {
    const { flow, session } = endFlow({ sessionType: 'full' })
    await flow.end()
    expect(session.recordFreeSessionEnd).not.toHaveBeenCalled()
  })

  it.each<[string, (f: ReturnType<typeof endFlow>) => void, string, boolean]>([
    [
      'the backend cannot be reached',
      (f) => f.deps.endSession.mockRejectedValue(new Error('offline')),
      '[EndSession] lifecycleEndSession failed: Error: offline',
      false,
    ],
    [
      'the last questions and answers cannot be stored',
      (f) => f.deps.endSession.mockResolvedValue(false),
      '[EndSession] The last questions and answers could not be stored',
      true,
    ],
    [
      'the free-session end cannot be recorded',
      (f) =>
        f.session.recordFreeSessionEnd.mockImplementation(() => {
          throw new Error('no clock')
        }),
      '[EndSession] recordFreeSessionEnd failed: Error: no clock',
      true,
    ],
    [
      'the clipboard refuses the text',
      (f) => f.deps.writeClipboard.mockRejectedValue(new Error('denied')),
      '[EndSession] Copying the transcript to the clipboard failed: Error: denied',
      false,
    ],
  ])('still stops and returns to the launcher when %s', async (_, breakIt, line, noticed) => {
    const f = endFlow({ sessionType: 'free' })
    breakIt(f)
    await f.flow.end()
    expect(lines.some((l) => l.startsWith(line))).toBe(true)
    expect(f.deps.stopAllCaptures).toHaveBeenCalledTimes(1)
    expect(f.ui.setView).toHaveBeenCalledWith('create')
    expect(f.ui.setStep).toHaveBeenCalledWith('type')
    if (noticed) expect(f.ui.setClosingNotice).toHaveBeenCalledWith(DATA_NOT_SAVED)
    else expect(f.ui.setClosingNotice).not.toHaveBeenCalled()
  })
})

describe('logout inside a session', () => {
  function logoutFlow(logout: () => Promise<void>) {
    const steps: string[] = []
    const step = (name: string) => (...args: unknown[]) =>
      void steps.push(args.length ? `${name} ${args.map(String).join(' ')}` : name)
    const run = createSessionLogout({
      logout: async () => {
        steps.push('logout')
        await logout()
      },
      stopAllCaptures: async () => void steps.push('stopAllCaptures'),
      resetTimer: step('resetTimer'),
      resetAudioState: step('resetAudioState'),
      session: () => ({ resetSessionSetup: step('resetSessionSetup'), resetRuntimeSession: step('resetRuntimeSession') }),
      setApiSessionToken: step('setApiSessionToken'),
      ui: () => ({
        setShowMenu: step('setShowMenu'),
        setView: step('setView'),
        setStep: step('setStep'),
        showAudioTooltip: step('showAudioTooltip'),
      }),
    })
    return { run, steps }
  }

  const LEAVE = [
    'stopAllCaptures',
    'resetTimer',
    'resetAudioState',
    'resetSessionSetup',
    'resetRuntimeSession',
    'setApiSessionToken null',
    'setView create',
    'setStep type',
  ]

  it('signs out, stops both captures and resets the session without telling the backend', async () => {
    const { run, steps } = logoutFlow(async () => {})
    await run()
    expect(steps).toEqual(['setShowMenu false', 'logout', ...LEAVE])
  })

  it('keeps the session as it was and says so when the sign-out fails (the user is still signed in)', async () => {
    const { run, steps } = logoutFlow(async () => {
      throw new Error('keyring locked')
    })
    await run()
    expect(steps).toEqual(['setShowMenu false', 'logout', `showAudioTooltip ${LOGOUT_FAILED}`])
    expect(lines).toContainEqual(expect.stringMatching(/^\[SessionView\] clearAuthTokens failed: Error: keyring locked/))
  })
})
