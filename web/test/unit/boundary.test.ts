import { describe, expect, it } from 'vitest'

// Everything the page asks of the shell goes through src/native; a module that reached for the
// global itself would slip past the fake and past the one place that knows its shape.
const sources = import.meta.glob<string>('../../src/**/*.{ts,tsx}', {
  query: '?raw',
  import: 'default',
  eager: true,
})

describe('native boundary', () => {
  it('leaves the shell global to src/native alone', () => {
    expect(Object.keys(sources).length).toBeGreaterThan(3)
    const touching = Object.entries(sources)
      .filter(([, text]) => text.includes('__VANTREL__'))
      .map(([file]) => file.replace('../../', ''))
    expect(touching).toEqual(['src/native/bridge.ts'])
  })
})
