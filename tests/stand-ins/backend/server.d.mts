// Types of the stand-in for the page's TypeScript tests; README.md describes the behaviour.

export interface StandInChunk {
  text: string
  delayMs?: number
}

export interface StandInAnswer {
  status?: number
  headers?: Record<string, string>
  json?: unknown
  text?: string
  chunks?: (string | StandInChunk)[]
  delayMs?: number
  drop?: boolean
}

export interface RecordedRequest {
  method: string
  path: string
  query: Record<string, string>
  search: string
  headers: Record<string, string | string[] | undefined>
  body: string
  json: unknown
  at: number
}

export type RequestFilter = { method?: string; path?: string } | ((request: RecordedRequest) => boolean)

export interface BackendStandIn {
  url: string
  port: number
  script(method: string, path: string, answers: StandInAnswer | StandInAnswer[]): void
  requests(filter?: RequestFilter): RecordedRequest[]
  waitForRequest(filter: RequestFilter, timeoutMs?: number): Promise<RecordedRequest>
  clearRequests(): void
  reset(): void
  close(): Promise<void>
}

export const CONTROL_PREFIX: string
export const DEFAULT_PUBLIC_KEY: string

export function startBackendStandIn(options?: { port?: number; pageRoot?: string; publicKey?: string }): Promise<BackendStandIn>
