import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { AuthUser } from '../../../src/auth'
import { LOGOUT_FAILED } from '../../../src/auth/authController'
import { type LauncherAuth, LauncherScreen, type LauncherUpdate } from '../../../src/launcher/LauncherScreen'
import { sessionStore } from '../../../src/session/session'
import { initialUiState, uiStore } from '../../../src/ui/uiStore'
import { type FakeBridge, installFakeBridge, removeFakeBridge } from '../../fakeBridge.js'

const ADA: AuthUser = { id: 'u-1', email: 'ada@example.test', name: 'Ada Lovelace' }

let bridge: FakeBridge
let loadData: ReturnType<typeof vi.fn<() => Promise<void>>>
const realLoadData = sessionStore.getState().loadData

function auth(user: AuthUser | null = null): LauncherAuth {
  return { user, openLogin: vi.fn(async () => {}), logout: vi.fn(async () => {}) }
}

const quietUpdate = (): LauncherUpdate => ({ status: 'idle', version: null, install: vi.fn(async () => {}), dismiss: vi.fn() })

async function flush() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0)
  })
}

async function show(props: { auth?: LauncherAuth; update?: LauncherUpdate } = {}) {
  const view = render(<LauncherScreen auth={props.auth ?? auth()} update={props.update ?? quietUpdate()} />)
  await flush()
  return view
}

const sizes = () => bridge.callsOf('set_window_size').map((c) => [c.args?.width, c.args?.height])
const lastSize = () => sizes().at(-1)

beforeEach(() => {
  vi.useFakeTimers()
  bridge = installFakeBridge()
  uiStore.setState(initialUiState())
  loadData = vi.fn<() => Promise<void>>(async () => {})
  sessionStore.setState({ credits: 0, sessions: [], loadData })
  document.body.removeAttribute('style')
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  cleanup()
  sessionStore.setState({ loadData: realLoadData })
  removeFakeBridge()
  vi.useRealTimers()
})

describe('window size', () => {
  it.each<[string, Partial<ReturnType<typeof initialUiState>>, [number, number]]>([
    ['step "type"', {}, [440, 360]],
    ['"Past Sessions"', { step: 'past_sessions' }, [440, 500]],
    ['step "details"', { step: 'details' }, [440, 580]],
    ['step "settings"', { step: 'settings' }, [440, 580]],
    ['a running session', { view: 'session', step: 'settings' }, [620, 520]],
    ['the bubble', { isMinimized: true, view: 'session' }, [64, 64]],
  ])('%s', async (_, face, size) => {
    await show()
    act(() => uiStore.setState(face))
    await flush()
    expect(lastSize()).toEqual(size)
  })

  it('hides to the bubble and comes back to the face below it, clearing the background first', async () => {
    await show()
    fireEvent.click(screen.getByRole('tab', { name: 'Past Sessions' }))
    await flush()
    document.body.style.background = 'white'
    fireEvent.click(screen.getByRole('button', { name: 'Hide the launcher' }))
    await flush()
    expect(document.body.style.background).toBe('transparent')
    fireEvent.click(screen.getByTitle('Expand Vantrel'))
    await flush()
    expect(sizes()).toEqual([
      [440, 360],
      [440, 500],
      [64, 64],
      [440, 500],
    ])
  })

  it('logs a refused resize and keeps the face', async () => {
    bridge.fail('set_window_size', 'Window error: no window')
    await show()
    expect(console.warn).toHaveBeenCalledWith('[launcher] set_window_size failed: Window error: no window')
    expect(screen.getByRole('tab', { name: 'Create' })).toBeTruthy()
  })
})

describe('header', () => {
  it('shows the credits and, signed out, a menu with "Not signed in" and "Login" only', async () => {
    const signedOut = auth()
    await show({ auth: signedOut })
    expect(screen.getByText('0 Credits')).toBeTruthy()
    fireEvent.click(screen.getByRole('button', { name: 'Menu' }))
    const menu = screen.getByRole('menu')
    expect(within(menu).getByText('Not signed in')).toBeTruthy()
    expect(within(menu).queryByText('Dashboard')).toBeNull()
    expect(within(menu).queryByText('Logout')).toBeNull()
    fireEvent.click(within(menu).getByText('Login'))
    expect(signedOut.openLogin).toHaveBeenCalledOnce()
    expect(screen.queryByRole('menu')).toBeNull()
  })

  it('signed in, names the user and signs out back to step "type"', async () => {
    const signedIn = auth(ADA)
    uiStore.setState({ step: 'past_sessions' })
    await show({ auth: signedIn })
    fireEvent.click(screen.getByRole('button', { name: 'Menu' }))
    expect(within(screen.getByRole('menu')).getByText('Ada Lovelace')).toBeTruthy()
    fireEvent.click(screen.getByText('Logout'))
    expect(screen.queryByRole('menu')).toBeNull()
    await flush()
    expect(signedIn.logout).toHaveBeenCalledOnce()
    expect(uiStore.getState().step).toBe('type')
  })

  it('says so when the sign-out fails, and the notice goes by itself', async () => {
    const signedIn = auth(ADA)
    signedIn.logout = vi.fn(async () => {
      throw new Error('keyring locked')
    })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await show({ auth: signedIn })
    fireEvent.click(screen.getByRole('button', { name: 'Menu' }))
    fireEvent.click(screen.getByText('Logout'))
    await flush()
    expect(screen.getByRole('status').textContent).toBe(LOGOUT_FAILED)
    expect(warn.mock.calls.map((args) => args.map(String).join(' '))).toContain('[launcher] logout failed: Error: keyring locked')
    await act(async () => {
      await vi.advanceTimersByTimeAsync(6_000)
    })
    expect(screen.queryByRole('status')).toBeNull()
    warn.mockRestore()
  })

  it('closes the menu on a click outside it', async () => {
    await show()
    fireEvent.click(screen.getByRole('button', { name: 'Menu' }))
    fireEvent.click(screen.getByTestId('menu-backdrop'))
    expect(screen.queryByRole('menu')).toBeNull()
  })

  it('zooms the page between 0.5 and 2 in steps of 0.1', async () => {
    await show()
    fireEvent.click(screen.getByRole('button', { name: 'Menu' }))
    const press = (label: string, times = 1) => {
      for (let i = 0; i < times; i++) fireEvent.click(screen.getByRole('button', { name: label }))
    }
    const zoom = () => document.body.style.getPropertyValue('zoom')
    press('+')
    expect(zoom()).toBe('1.1')
    press('+', 14)
    expect(zoom()).toBe('2')
    press('R')
    expect(zoom()).toBe('1')
    press('-', 15)
    expect(zoom()).toBe('0.5')
  })

  it('moves the window from the logo or empty header, never from its controls', async () => {
    await show()
    const drags = () => bridge.callsOf('plugin:window|start_dragging').length
    for (const target of [
      screen.getByText('0 Credits'),
      screen.getByRole('button', { name: 'Menu' }),
      screen.getByRole('button', { name: 'Hide the launcher' }),
      screen.getByRole('button', { name: 'Close app' }).firstElementChild!,
    ]) {
      fireEvent.mouseDown(target)
    }
    expect(drags()).toBe(0)
    fireEvent.mouseDown(screen.getByAltText('Vantrel'))
    fireEvent.mouseDown(screen.getByRole('banner'))
    fireEvent.mouseDown(screen.getByRole('banner'), { button: 2 })
    expect(drags()).toBe(2)
  })

  it('closes the program at once', async () => {
    await show()
    fireEvent.click(screen.getByRole('button', { name: 'Close app' }))
    expect(bridge.callsOf('quit_app')).toHaveLength(1)
  })

  it('shows a tooltip under a window button while the mouse is over it', async () => {
    await show()
    const hide = screen.getByRole('button', { name: 'Hide the launcher' })
    fireEvent.mouseEnter(hide.parentElement!)
    expect(screen.getByRole('tooltip').textContent).toBe('Hide the launcher')
    expect(screen.getByRole('tooltip').parentElement).toBe(document.body)
    fireEvent.mouseLeave(hide.parentElement!)
    expect(screen.queryByRole('tooltip')).toBeNull()
  })
})

describe('polls', () => {
  it('asks for the permission every 3 s and keeps the last answer through a failure', async () => {
    bridge.answer('check_screen_permission', 'denied').fail('check_screen_permission', 'no')
    uiStore.setState({ screenPermission: 'not-determined' })
    await show()
    expect(uiStore.getState().screenPermission).toBe('denied')
    expect(screen.getByText(/Screen recording access needed/)).toBeTruthy()
    await act(() => vi.advanceTimersByTimeAsync(6_000))
    expect(bridge.callsOf('check_screen_permission')).toHaveLength(3)
    expect(uiStore.getState().screenPermission).toBe('denied')
  })

  it('loads the credits while someone is signed in, in every face, and stops at sign-out', async () => {
    const view = await show({ auth: auth(ADA) })
    expect(loadData).toHaveBeenCalledTimes(1)
    act(() => uiStore.setState({ isMinimized: true }))
    await act(() => vi.advanceTimersByTimeAsync(6_000))
    expect(loadData).toHaveBeenCalledTimes(3)
    view.rerender(<LauncherScreen auth={auth(null)} update={quietUpdate()} />)
    await act(() => vi.advanceTimersByTimeAsync(30_000))
    expect(loadData).toHaveBeenCalledTimes(3)
    view.rerender(<LauncherScreen auth={auth({ id: 'u-2' })} update={quietUpdate()} />)
    expect(loadData).toHaveBeenCalledTimes(4)
  })
})

describe('banners', () => {
  it.each([
    ['not-determined', 'Required to capture interviewer audio (one-time setup)'],
    ['denied', 'Screen recording access needed. Open System Settings → Privacy → Screen Recording.'],
  ] as const)('permission %s', async (permission, line) => {
    bridge.answer('check_screen_permission', permission)
    await show()
    expect(screen.getByText('Enable Screen & Audio Recording')).toBeTruthy()
    expect(screen.getByText(line)).toBeTruthy()
    fireEvent.click(screen.getByRole('button', { name: 'Open Settings' }))
    expect(bridge.callsOf('open_permission_settings')).toHaveLength(1)
  })

  it('has no permission banner once it is granted', async () => {
    bridge.answer('check_screen_permission', 'granted')
    await show()
    expect(screen.queryByText('Enable Screen & Audio Recording')).toBeNull()
  })

  it.each([
    ['available', ['v2.3.0 available', 'Later', 'Update']],
    ['downloading', ['Downloading update...']],
    ['error', ['Update failed', 'Dismiss']],
    ['installing', []],
    ['idle', []],
  ] as const)('update %s', async (status, texts) => {
    const update = { ...quietUpdate(), status, version: '2.3.0' }
    await show({ update })
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy()
    if (texts.length === 0) expect(screen.queryByText(/available|Downloading|Update failed/)).toBeNull()
    if (status === 'available') {
      fireEvent.click(screen.getByText('Update'))
      fireEvent.click(screen.getByText('Later'))
      expect(update.install).toHaveBeenCalledOnce()
      expect(update.dismiss).toHaveBeenCalledOnce()
    }
  })
})

describe('content', () => {
  it('switches tabs: "Create" is selected on every wizard step and always returns to "type"', async () => {
    uiStore.setState({ step: 'settings' })
    await show()
    expect(screen.getByRole('tab', { name: 'Create' }).getAttribute('aria-selected')).toBe('true')
    fireEvent.click(screen.getByRole('tab', { name: 'Past Sessions' }))
    expect(screen.getByText('Sign in to view sessions')).toBeTruthy()
    expect(screen.getByRole('tab', { name: 'Past Sessions' }).getAttribute('aria-selected')).toBe('true')
    fireEvent.click(screen.getByRole('tab', { name: 'Create' }))
    expect(uiStore.getState().step).toBe('type')
  })

  it('shows the closing notice of a session until it has faded away', async () => {
    uiStore.setState({ closingNotice: 'Session ended but some data could not be saved' })
    await show()
    expect(screen.getByRole('status').textContent).toBe('Session ended but some data could not be saved')
    await act(() => vi.advanceTimersByTimeAsync(5_299))
    expect(screen.queryByRole('status')).not.toBeNull()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(screen.queryByRole('status')).toBeNull()
    expect(uiStore.getState().closingNotice).toBeNull()
  })
})
