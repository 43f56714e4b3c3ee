import { Building2, ClipboardPaste, FileText, Plus, User } from 'lucide-react'
import { useId, useState, type ChangeEvent } from 'react'
import type { ResumeRecord } from '../session/types'
import { Button } from '../ui/Button'
import { FieldLabel } from '../ui/FieldLabel'
import { TextArea } from '../ui/TextArea'
import { TextField } from '../ui/TextField'
import type { ScrapeOutcome } from './jobScrape'
import { ResumeList } from './ResumeList'
import { createResumeRecord, pastedResumeSource, systemRecordDeps, type RecordDeps } from './resumeRecord'
import { RESUME_FILE_TYPES } from './resumeFile'
import { detailsProblems } from './validation'

export interface JobDetailsStepProps {
  company: string
  jobDesc: string
  jobPostUrl: string
  selectedResume: ResumeRecord | null
  resumes: readonly ResumeRecord[]
  isUploading: boolean
  showValidation: boolean
  onCompanyChange(value: string): void
  onJobDescChange(value: string): void
  onJobPostUrlChange(value: string): void
  onResumeSelect(record: ResumeRecord): void
  onResumeDelete(id: string): void
  onFileUpload(file: File): void
  onResumeSave(record: ResumeRecord): void
  onBack(): void
  onNext(): void
  scrapeJobPost(url: string): Promise<ScrapeOutcome>
  recordDeps?: RecordDeps
}

function JobPostScrape({ jobPostUrl, onJobPostUrlChange, onCompanyChange, onJobDescChange, scrapeJobPost }: Pick<
  JobDetailsStepProps,
  'jobPostUrl' | 'onJobPostUrlChange' | 'onCompanyChange' | 'onJobDescChange' | 'scrapeJobPost'
>) {
  const urlId = useId()
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)

  const scrape = async () => {
    setBusy(true)
    setError(null)
    try {
      const outcome = await scrapeJobPost(jobPostUrl)
      if ('error' in outcome) {
        setError(outcome.error)
        return
      }
      if (outcome.company !== undefined) onCompanyChange(outcome.company)
      if (outcome.jobDescription !== undefined) onJobDescChange(outcome.jobDescription)
    } finally {
      setBusy(false)
    }
  }

  return (
    <div className="flex flex-col gap-1.5">
      <FieldLabel htmlFor={urlId} info="Paste a job posting URL to auto-fill company and job description.">
        Job Post URL (Optional)
      </FieldLabel>
      <div className="flex gap-2">
        <TextField
          id={urlId}
          type="url"
          placeholder="https://careers.example.com/jobs/senior-engineer"
          value={jobPostUrl}
          onChange={(e) => onJobPostUrlChange(e.target.value)}
        />
        <Button grow={0} className="whitespace-nowrap" disabled={busy || jobPostUrl.trim() === ''} onClick={() => void scrape()}>
          {busy ? 'Scraping...' : 'Scrape and Fill'}
        </Button>
      </div>
      {error !== null && <p className="text-xs text-red-600">{error}</p>}
    </div>
  )
}

function ResumePicker(props: JobDetailsStepProps) {
  const { resumes, selectedResume, isUploading, onResumeSelect, onResumeDelete, onFileUpload, onResumeSave } = props
  const fileId = useId()
  const [pasteOpen, setPasteOpen] = useState(false)
  const [pasted, setPasted] = useState('')

  const chooseFile = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0]
    // Cleared at once, so choosing the same file again is a change and a new upload.
    e.target.value = ''
    if (file) onFileUpload(file)
  }

  const savePasted = () => {
    const deps = props.recordDeps ?? systemRecordDeps
    const record = createResumeRecord(pastedResumeSource(pasted, deps.now()), resumes, deps)
    onResumeSave(record)
    onResumeSelect(record)
    setPasted('')
    setPasteOpen(false)
  }

  const pasteToggle = (
    <button
      type="button"
      aria-pressed={pasteOpen}
      onClick={() => setPasteOpen((open) => !open)}
      className={`flex items-center gap-1 rounded-md px-2 py-1 text-xs font-medium ${
        pasteOpen ? 'bg-neutral-800 text-white' : 'text-neutral-600 hover:bg-neutral-100'
      }`}
    >
      <ClipboardPaste size={13} aria-hidden />
      Paste text
    </button>
  )

  return (
    <div className="flex flex-col gap-2">
      <FieldLabel
        htmlFor={fileId}
        icon={<User size={14} aria-hidden />}
        required
        info="Click to upload a resume. Supports PDF, DOCX, and TXT."
        aside={pasteToggle}
      >
        <span className="cursor-pointer">{isUploading ? 'Uploading...' : 'Resume'}</span>
        <Plus size={14} aria-hidden className="cursor-pointer" />
      </FieldLabel>
      <input
        id={fileId}
        type="file"
        accept={RESUME_FILE_TYPES}
        disabled={isUploading}
        onChange={chooseFile}
        className="hidden"
      />
      {pasteOpen && (
        <div className="flex flex-col gap-2">
          <TextArea
            aria-label="Resume text"
            rows={5}
            placeholder="Paste your resume text here..."
            value={pasted}
            onChange={(e) => setPasted(e.target.value)}
          />
          <div className="flex">
            <Button disabled={pasted.trim() === ''} onClick={savePasted}>
              Save Resume
            </Button>
          </div>
        </div>
      )}
      {resumes.length === 0 && !pasteOpen ? (
        <p className="text-sm text-neutral-500">No resumes uploaded yet.</p>
      ) : (
        <ResumeList resumes={resumes} selectedResume={selectedResume} onSelect={onResumeSelect} onDelete={onResumeDelete} />
      )}
    </div>
  )
}

export function JobDetailsStep(props: JobDetailsStepProps) {
  const { company, jobDesc, selectedResume, showValidation, onCompanyChange, onJobDescChange, onBack, onNext } = props
  const companyId = useId()
  const jobDescId = useId()
  const problems = showValidation ? detailsProblems({ company, jobDesc, selectedResume }) : []

  return (
    <div className="flex flex-col gap-4 p-5">
      <JobPostScrape {...props} />
      <div className="flex items-center gap-3 text-xs text-neutral-400">
        <span className="h-px flex-1 bg-neutral-200" />
        or input manually
        <span className="h-px flex-1 bg-neutral-200" />
      </div>
      <TextField
        id={companyId}
        label={
          <FieldLabel htmlFor={companyId} icon={<Building2 size={14} aria-hidden />} required info="The company you are interviewing with.">
            Company
          </FieldLabel>
        }
        aria-required
        placeholder="Enter company name"
        value={company}
        onChange={(e) => onCompanyChange(e.target.value)}
      />
      <TextArea
        id={jobDescId}
        label={
          <FieldLabel
            htmlFor={jobDescId}
            icon={<FileText size={14} aria-hidden />}
            required
            info="Paste the full job description for more relevant AI responses."
          >
            Job Description
          </FieldLabel>
        }
        aria-required
        rows={6}
        placeholder="Paste the job description..."
        value={jobDesc}
        onChange={(e) => onJobDescChange(e.target.value)}
      />
      <ResumePicker {...props} />
      {problems.length > 0 && (
        <ul className="flex flex-col gap-0.5 text-xs text-neutral-500">
          {problems.map((problem) => (
            <li key={problem}>{problem}</li>
          ))}
        </ul>
      )}
      <div className="flex gap-3">
        <Button variant="secondary" onClick={onBack}>
          Back
        </Button>
        <Button grow={2} onClick={onNext}>
          Next
        </Button>
      </div>
    </div>
  )
}
