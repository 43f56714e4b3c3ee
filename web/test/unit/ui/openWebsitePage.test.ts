import { describe, expect, it, vi } from 'vitest'
import { openWebsitePage } from '../../../src/ui/openWebsitePage'

describe('openWebsitePage', () => {
  it('opens the page in the default browser, and in a new web-view window when the shell cannot', async () => {
    const openers = { base: 'https://site.test', open: vi.fn(async () => {}), fallback: vi.fn() }
    await openWebsitePage('/dashboard', openers)
    expect(openers.open).toHaveBeenCalledWith('https://site.test/dashboard')
    expect(openers.fallback).not.toHaveBeenCalled()

    openers.open.mockRejectedValueOnce('shell: not allowed')
    await openWebsitePage(undefined, openers)
    expect(openers.fallback).toHaveBeenCalledWith('https://site.test')
  })
})
