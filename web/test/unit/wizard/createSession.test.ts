import { describe, expect, it, vi } from 'vitest'
import { createSession } from '../../../src/wizard/createSession'
import { captureConsole } from '../consoleLines'

describe('createSession', () => {
  const deps = (permission: Promise<unknown>, started: boolean) => ({
    requestAudioPermission: vi.fn(() => permission),
    startSession: vi.fn(async () => started),
    onActivate: vi.fn(),
  })

  it.each([
    ['granted, started', Promise.resolve('granted'), true, true],
    ['denied still starts', Promise.resolve('denied'), true, true],
    ['granted, start refused', Promise.resolve('granted'), false, false],
  ])('%s', async (_, permission, started, activated) => {
    const d = deps(permission, started)
    expect(await createSession(d)).toBe(started)
    expect(d.startSession).toHaveBeenCalledTimes(1)
    expect(d.onActivate).toHaveBeenCalledTimes(activated ? 1 : 0)
  })

  it('ends at a failed permission command with a warning, before any start', async () => {
    const lines = captureConsole()
    const d = deps(Promise.reject('Audio error: no input device'), true)
    expect(await createSession(d)).toBe(false)
    expect(d.startSession).not.toHaveBeenCalled()
    expect(d.onActivate).not.toHaveBeenCalled()
    expect(lines).toEqual(['[wizard] Audio permission request failed: Audio error: no input device'])
  })
})
