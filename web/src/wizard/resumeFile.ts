// How a chosen résumé file is recognised and put into a request body.

export const DOCX_MIME_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'

/** What the file chooser offers. */
export const RESUME_FILE_TYPES = '.pdf,.docx,.txt'

const TYPE_BY_EXTENSION: Record<string, string> = {
  pdf: 'application/pdf',
  docx: DOCX_MIME_TYPE,
  txt: 'text/plain',
}

/**
 * The file's MIME type: the one the web view reports, else one guessed from the name's last
 * "."-separated piece (the whole name when it has no "."), else "application/octet-stream".
 */
export function resumeMimeType(name: string, reportedType: string): string {
  if (reportedType) return reportedType
  const extension = name.toLowerCase().split('.').pop() ?? ''
  return Object.hasOwn(TYPE_BY_EXTENSION, extension) ? TYPE_BY_EXTENSION[extension]! : 'application/octet-stream'
}

export function isDocx(mimeType: string, name: string): boolean {
  return mimeType.includes('wordprocessingml') || name.toLowerCase().endsWith('.docx')
}

// A multiple of 3, so that every piece but the last encodes without padding and the pieces can
// simply be joined; small enough to pass as arguments to String.fromCharCode. (Much larger
// argument lists, and spreading instead of apply, are several times slower in the web view.)
const BASE64_PIECE = 3 * 8192

/** Standard Base64 with padding, built piece by piece so a large file never becomes one call. */
export function bytesToBase64(bytes: Uint8Array): string {
  const pieces: string[] = []
  for (let start = 0; start < bytes.length; start += BASE64_PIECE) {
    const piece = bytes.subarray(start, start + BASE64_PIECE)
    pieces.push(btoa(String.fromCharCode.apply(null, piece as unknown as number[])))
  }
  return pieces.join('')
}
