#!/usr/bin/env node
// Runs the stand-in as its own process for tests that are not written in Node (the desktop
// tests) and for the demonstration. Prints one JSON line {"url","port","pid"} once it listens;
// stops on SIGTERM or SIGINT.
//   node tests/stand-ins/backend/cli.mjs [--page DIR] [--public-key KEY] [--port N] [--script FILE]
// --script names a JSON list of {"method", "path", "answers"}, scripted before the first request.
import { readFile } from 'node:fs/promises'
import { parseArgs } from 'node:util'
import { startBackendStandIn } from './server.mjs'

const { values } = parseArgs({
  options: {
    page: { type: 'string' },
    'public-key': { type: 'string' },
    port: { type: 'string' },
    script: { type: 'string' },
  },
})
const standIn = await startBackendStandIn({
  pageRoot: values.page,
  publicKey: values['public-key'],
  port: values.port === undefined ? 0 : Number(values.port),
})
if (values.script !== undefined) {
  for (const { method = '*', path, answers } of JSON.parse(await readFile(values.script, 'utf8'))) {
    standIn.script(method, path, answers)
  }
}
process.stdout.write(JSON.stringify({ url: standIn.url, port: standIn.port, pid: process.pid }) + '\n')

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => standIn.close().then(() => process.exit(0)))
}
