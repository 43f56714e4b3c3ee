import type { VantrelBridge } from '../src/native/bridge'

export interface FakeCall {
  cmd: string
  args: Record<string, unknown> | undefined
}

export interface FakeBridgeOptions {
  /** command -> the value it resolves with */
  answers?: Record<string, unknown>
  /** command -> the error text it rejects with */
  failures?: Record<string, string>
}

export interface FakeBridge {
  readonly calls: FakeCall[]
  callsOf(cmd: string): FakeCall[]
  answer(cmd: string, value: unknown): FakeBridge
  answerWith(cmd: string, fn: (args: Record<string, unknown> | undefined) => unknown): FakeBridge
  fail(cmd: string, error: string): FakeBridge
  emit(event: string, payload: unknown): number
  listenerCount(event: string): number
}

export function installFakeBridge(
  options?: FakeBridgeOptions,
  target?: { __VANTREL__?: VantrelBridge; __VANTREL_FAKE__?: FakeBridge },
): FakeBridge

export function removeFakeBridge(target?: object): void
