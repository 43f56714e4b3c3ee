// DOCX text extraction. Mammoth is large and needed only when a DOCX file is chosen, so it is
// fetched then, as a chunk of its own, and the page the program starts with does without it.

/** The document's raw text, paragraphs separated by blank lines, as mammoth extracts it. */
export async function extractDocxText(bytes: ArrayBuffer): Promise<string> {
  const mammoth = await import('mammoth')
  const { value } = await mammoth.extractRawText({ arrayBuffer: bytes })
  return value
}
