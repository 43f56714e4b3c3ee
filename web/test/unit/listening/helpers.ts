import { vi } from 'vitest'
import type { SpeechKeySource } from '../../../src/listening/ports'

export interface Deferred<T> {
  promise: Promise<T>
  resolve(value: T): void
  reject(reason: unknown): void
}

export function deferred<T = void>(): Deferred<T> {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/** Lets every queued promise callback run (fake timers do not drive them). */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

const encoder = new TextEncoder()
const bytes = (piece: string | Uint8Array) => (typeof piece === 'string' ? encoder.encode(piece) : piece)

/** A response whose body arrives in the given pieces, all at once. */
export function textResponse(pieces: (string | Uint8Array)[], status = 200): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const piece of pieces) controller.enqueue(bytes(piece))
      controller.close()
    },
  })
  return new Response(body, { status })
}

/** A 200 response whose body the test feeds piece by piece; cancelled tells whether it was released. */
export function streamingResponse() {
  let controller!: ReadableStreamDefaultController<Uint8Array>
  const state = { cancelled: false }
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c
    },
    cancel() {
      state.cancelled = true
    },
  })
  return {
    response: new Response(body, { status: 200 }),
    push: (piece: string | Uint8Array) => controller.enqueue(bytes(piece)),
    end: () => controller.close(),
    fail: (reason: unknown) => controller.error(reason),
    state,
  }
}

export const jsonResponse = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } })

export function fakeKeySource(initial: string | null = null) {
  let key = initial
  const listeners = new Set<(key: string | null) => void>()
  const source: SpeechKeySource & { set(key: string | null): void; listeners: number } = {
    current: () => key,
    subscribe(listener) {
      listeners.add(listener)
      return () => listeners.delete(listener)
    },
    set(next) {
      if (next === key) return
      key = next
      for (const l of [...listeners]) l(next)
    },
    get listeners() {
      return listeners.size
    },
  }
  return source
}

/** Console output by level, so tests can read the lines a user's developer tools would show. */
export function captureConsole() {
  const log = vi.spyOn(console, 'log').mockImplementation(() => {})
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
  const error = vi.spyOn(console, 'error').mockImplementation(() => {})
  const lines = (spy: typeof log) => spy.mock.calls.map((args) => args.map(String).join(' '))
  return {
    get log() {
      return lines(log)
    },
    get warn() {
      return lines(warn)
    },
    get error() {
      return lines(error)
    },
    get all() {
      return [...lines(log), ...lines(warn), ...lines(error)]
    },
  }
}
