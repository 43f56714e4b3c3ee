import { cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { displayName } from '../../../src/launcher/displayName'
import { PastSessionsList } from '../../../src/launcher/PastSessionsList'
import type { PastSession } from '../../../src/session/types'

afterEach(cleanup)

const record = (overrides: Partial<PastSession>): PastSession => ({
  id: 's-1',
  company: 'Acme',
  mode: 'full',
  started_at: '2025-03-01T12:00:00Z',
  ended_at: '2025-03-02T12:00:00Z',
  duration_seconds: 90,
  ai_requests_count: 3,
  ...overrides,
})

function rowText(session: PastSession) {
  render(<PastSessionsList sessions={[session]} isLoggedIn onSelect={() => {}} onLogin={() => {}} />)
  return screen.getByRole('button').textContent
}

describe('PastSessionsList', () => {
  it.each<[string, Partial<PastSession>, string]>([
    ['a full session', {}, 'AcmeFullMar 2, 20252 min3 AI'],
    ['29 s and no AI requests', { duration_seconds: 29, ai_requests_count: 0 }, 'AcmeFullMar 2, 2025'],
    ['no company and no end', { company: '', ended_at: undefined, mode: 'free' }, 'Interview SessionFreeMar 1, 20252 min3 AI'],
    ['no duration, an unreadable date', { duration_seconds: null, ended_at: 'someday', ai_requests_count: 1 }, 'AcmeFull1 AI'],
  ])('%s', (_, overrides, text) => {
    expect(rowText(record(overrides))).toBe(text)
  })

  it('opens a record, and shows the empty and signed-out states', () => {
    const onSelect = vi.fn()
    const onLogin = vi.fn()
    const { rerender } = render(
      <PastSessionsList sessions={[record({ id: 'abc' })]} isLoggedIn onSelect={onSelect} onLogin={onLogin} />,
    )
    fireEvent.click(screen.getByRole('button'))
    expect(onSelect).toHaveBeenCalledWith(expect.objectContaining({ id: 'abc' }))

    rerender(<PastSessionsList sessions={[]} isLoggedIn onSelect={onSelect} onLogin={onLogin} />)
    expect(screen.getByText('No sessions yet')).toBeTruthy()
    expect(screen.getByText('Complete your first interview session to see it here.')).toBeTruthy()

    rerender(<PastSessionsList sessions={[record({})]} isLoggedIn={false} onSelect={onSelect} onLogin={onLogin} />)
    expect(screen.getByText('Sign in to view sessions')).toBeTruthy()
    expect(screen.getByText('Your past interview sessions will appear here.')).toBeTruthy()
    fireEvent.click(screen.getByRole('button', { name: 'Login' }))
    expect(onLogin).toHaveBeenCalledOnce()
  })
})

describe('displayName', () => {
  it.each([
    [{ name: 'Ada Lovelace', email: 'ada@example.test' }, 'Ada Lovelace'],
    [{ name: '', email: 'ada@example.test' }, 'ada'],
    [{ email: 'grace@example.test' }, 'grace'],
    [{ email: 'no-at-sign' }, 'no-at-sign'],
    [{ name: 7 }, ''],
    [{}, ''],
  ])('%j gives %j', (user, name) => {
    expect(displayName(user)).toBe(name)
  })
})
