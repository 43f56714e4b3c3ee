import { describe, expect, it } from 'vitest'
import { extractDocxText } from '../../../src/wizard/docxText'
import { bytesToBase64, DOCX_MIME_TYPE, isDocx, resumeMimeType } from '../../../src/wizard/resumeFile'
import { docxBytes } from './docxFixture'

describe('resumeMimeType and isDocx', () => {
  it.each([
    // name, type the web view reports, MIME type sent, counts as DOCX
    ['cv.pdf', 'application/pdf', 'application/pdf', false],
    ['CV.TXT', '', 'text/plain', false],
    ['Résumé "final".PDF', '', 'application/pdf', false],
    ['resume.docx', '', DOCX_MIME_TYPE, true],
    ['RESUME.DOCX', 'application/octet-stream', 'application/octet-stream', true],
    ['resume', DOCX_MIME_TYPE, DOCX_MIME_TYPE, true],
    ['README', '', 'application/octet-stream', false],
    ['docx', '', DOCX_MIME_TYPE, true],
    ['archive.tar.gz', '', 'application/octet-stream', false],
    ['notes.txt', 'text/markdown', 'text/markdown', false],
    ['cv.', '', 'application/octet-stream', false],
  ])('%j reported as %j goes as %j (DOCX: %s)', (name, type, mime, docx) => {
    expect(resumeMimeType(name, type)).toBe(mime)
    expect(isDocx(resumeMimeType(name, type), name)).toBe(docx)
  })

  it('does not take a name like "constructor" for a known extension', () => {
    expect(resumeMimeType('x.constructor', '')).toBe('application/octet-stream')
  })
})

describe('bytesToBase64', () => {

  it.each([0, 1, 2, 3, 24_575, 24_576, 24_577, 49_153])('round-trips %i bytes of every value', (length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 7 + (i >> 8)) & 0xff)
    const text = bytesToBase64(bytes)
    expect(text).toMatch(/^[A-Za-z0-9+/]*={0,2}$/)
    expect(text.length).toBe(Math.ceil(length / 3) * 4)
    expect(new Uint8Array(Buffer.from(text, 'base64'))).toEqual(bytes)
  })

  it('matches a known encoding', () => {
    expect(bytesToBase64(new Uint8Array([0x00, 0xff, 0xfe, 0x80, 0x7f]))).toBe('AP/+gH8=')
  })
})

describe('extractDocxText', () => {
  it('extracts the paragraphs of a Word document', async () => {
    const bytes = await docxBytes(['Ada Lovelace', 'Analyst & programmer <since 1843>'])
    const text = await extractDocxText(bytes.slice().buffer)
    expect(text.trim().split(/\n+/)).toEqual(['Ada Lovelace', 'Analyst & programmer <since 1843>'])
  })

  it('fails on bytes that are no Word document', async () => {
    await expect(extractDocxText(new TextEncoder().encode('plain text').buffer)).rejects.toThrow()
  })
})
