import { describe, expect, it } from 'vitest'
import type { ResumeRecord } from '../../../src/session/types'
import { createResumeRecord, pastedResumeSource, selectionAfterDelete } from '../../../src/wizard/resumeRecord'
import { detailsProblems } from '../../../src/wizard/validation'

const T0 = Date.parse('2025-03-01T09:30:15.250Z')
let uuids = 0
const deps = { now: () => T0, randomUUID: () => `uuid-${++uuids}` }

const record = (id: string): ResumeRecord => ({
  id,
  name: `${id}.pdf`,
  size: 1,
  content: id,
  uploadedAt: new Date(T0).toISOString(),
  isDefault: false,
})

describe('createResumeRecord', () => {
  it('fills every field in order, default only for the first of the list', () => {
    const first = createResumeRecord({ name: 'cv.pdf', size: 2048, content: 'Ada' }, [], deps)
    expect(Object.keys(first)).toEqual(['id', 'name', 'size', 'content', 'uploadedAt', 'isDefault'])
    expect(first).toMatchObject({ name: 'cv.pdf', size: 2048, content: 'Ada', uploadedAt: '2025-03-01T09:30:15.250Z', isDefault: true })
    const second = createResumeRecord({ name: 'cv.pdf', size: 2048, content: 'Ada' }, [first], deps)
    expect(second.isDefault).toBe(false)
    expect(second.id).not.toBe(first.id)
  })

  it('makes a pasted résumé of the trimmed text, sized in UTF-16 units', () => {
    const source = pastedResumeSource('  \n abc \t ', T0)
    expect(source).toEqual({ name: `Pasted Resume ${new Date(T0).toLocaleDateString()}`, size: 3, content: 'abc' })
    expect(pastedResumeSource(' Zoë 😀 ', T0).size).toBe(6)
  })
})

describe('selectionAfterDelete', () => {
  const [a, b, c] = [record('a'), record('b'), record('c')]
  it.each([
    ['the selected second of three', [a, b, c], b, 'b', a],
    ['the selected first of three', [a, b, c], a, 'a', b],
    ['another than the selected', [a, b, c], c, 'a', c],
    ['the only one', [a], a, 'a', null],
    ['one while none is selected', [a, b], null, 'b', null],
  ] as const)('deleting %s', (_, resumes, selected, deleted, expected) => {
    expect(selectionAfterDelete(resumes, selected, deleted)).toBe(expected)
  })
})

describe('detailsProblems', () => {
  const resume = record('r')
  it.each([
    [{ company: 'Acme', jobDesc: 'Build', selectedResume: resume }, []],
    [{ company: '   ', jobDesc: 'Build', selectedResume: resume }, ['Company name is required']],
    [{ company: 'A', jobDesc: '\n\t', selectedResume: resume }, ['Job description is required']],
    [
      { company: '', jobDesc: '', selectedResume: null },
      ['Company name is required', 'Job description is required', 'Please upload or paste a resume'],
    ],
  ])('%j lacks %j', (fields, problems) => {
    expect(detailsProblems(fields)).toEqual(problems)
  })
})
