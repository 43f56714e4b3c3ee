import type { ResumeRecord } from '../session/types'

export interface DetailsFields {
  company: string
  jobDesc: string
  selectedResume: ResumeRecord | null
}

/** The unmet conditions of step "details", in the order the step lists them. */
export function detailsProblems({ company, jobDesc, selectedResume }: DetailsFields): string[] {
  const problems: string[] = []
  if (company.trim() === '') problems.push('Company name is required')
  if (jobDesc.trim() === '') problems.push('Job description is required')
  if (!selectedResume) problems.push('Please upload or paste a resume')
  return problems
}
