// Serves a built page folder on 127.0.0.1, the way the shell's asset server answers the web view:
// files by path, "/" as index.html, 404 for anything else.
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import path from 'node:path'

const MEDIA_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
}

export async function startStaticServer(root) {
  const base = path.resolve(root)
  const server = createServer(async (req, res) => {
    try {
      const { pathname } = new URL(req.url ?? '/', 'http://127.0.0.1')
      const wanted = pathname === '/' ? '/index.html' : decodeURIComponent(pathname)
      const file = path.resolve(base, '.' + wanted)
      if (!file.startsWith(base + path.sep)) throw new Error('outside the page folder')
      const body = await readFile(file)
      const type = MEDIA_TYPES[path.extname(file)] ?? 'application/octet-stream'
      res.writeHead(200, { 'content-type': type, 'content-length': body.length }).end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(0, '127.0.0.1', resolve)
  })
  const { port } = server.address()
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  }
}
