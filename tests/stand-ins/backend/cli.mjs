#!/usr/bin/env node
// Runs the stand-in as its own process for tests that are not written in Node (the desktop
// tests). Prints one JSON line {"url","port","pid"} once it listens; stops on SIGTERM or SIGINT.
//   node tests/stand-ins/backend/cli.mjs [--page DIR] [--public-key KEY]
import { parseArgs } from 'node:util'
import { startBackendStandIn } from './server.mjs'

const { values } = parseArgs({
  options: { page: { type: 'string' }, 'public-key': { type: 'string' } },
})
const standIn = await startBackendStandIn({ pageRoot: values.page, publicKey: values['public-key'] })
process.stdout.write(JSON.stringify({ url: standIn.url, port: standIn.port, pid: process.pid }) + '\n')

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => standIn.close().then(() => process.exit(0)))
}
