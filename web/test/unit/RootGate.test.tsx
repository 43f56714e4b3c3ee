import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { cleanup, render, screen } from '@testing-library/react'
import { installFakeBridge, removeFakeBridge } from '../fakeBridge.js'

// The gate notes the bridge once per page load, so each case loads the modules afresh.
async function renderGate() {
  vi.resetModules()
  const { RootGate } = await import('../../src/RootGate')
  return render(<RootGate />)
}

// Each case loads the whole page afresh, which on a busy machine takes longer than one unit test.
describe('RootGate', { timeout: 20_000 }, () => {
  // The launcher starts polls and window-size follow-ups; on fake timers none of them outlives
  // the test's document.
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    cleanup()
    removeFakeBridge()
    vi.useRealTimers()
  })

  it('shows the notice page in a plain browser', async () => {
    await renderGate()
    const first = screen.getByText('This is the Vantrel desktop app.')
    const second = screen.getByText('Please use the installed desktop application.')
    expect(first.style.fontSize).toBe('18px')
    expect(first.style.marginBottom).toBe('8px')
    expect(second.style.fontSize).toBe('14px')
    expect(second.style.color).toBe('rgb(136, 136, 136)')

    const page = first.parentElement as HTMLElement
    expect(page).toBe(second.parentElement)
    expect(page.style).toMatchObject({
      height: '100vh',
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'center',
      fontFamily: 'system-ui',
      backgroundColor: 'rgb(10, 10, 10)',
      color: 'white',
    })
    expect(screen.queryByText('Vantrel')).toBeNull()
  })

  it('shows the launcher inside the program', async () => {
    installFakeBridge()
    await renderGate()
    expect(screen.getByText('Vantrel')).toBeTruthy()
    expect(screen.queryByText('This is the Vantrel desktop app.')).toBeNull()
  })
})
