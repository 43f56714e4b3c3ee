import { Building2, ClipboardPaste, FileText, Plus, User } from 'lucide-react'
import { useId, useState, type ChangeEvent } from 'react'
import { sessionStore } from '../session/session'
import { useSessionStore } from '../session/useSessionStore'
import { Button } from '../ui/Button'
import { FieldLabel } from '../ui/FieldLabel'
import { TextArea } from '../ui/TextArea'
import { TextField } from '../ui/TextField'
import { useUiStore } from '../ui/useUiStore'
import type { ScrapeOutcome } from './jobScrape'
import { ResumeList } from './ResumeList'
import { createResumeRecord, pastedResumeSource, selectionAfterDelete, systemRecordDeps, type RecordDeps } from './resumeRecord'
import { RESUME_FILE_TYPES } from './resumeFile'
import { detailsProblems } from './validation'

export interface JobDetailsStepProps {
  showValidation: boolean
  onFileUpload(file: File): void
  onBack(): void
  onNext(): void
  scrapeJobPost(url: string): Promise<ScrapeOutcome>
  recordDeps?: RecordDeps
}

function JobPostScrape({ scrapeJobPost }: Pick<JobDetailsStepProps, 'scrapeJobPost'>) {
  const jobPostUrl = useSessionStore((s) => s.jobPostUrl)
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
      const { setCompany, setJobDesc } = sessionStore.getState()
      if (outcome.company !== undefined) setCompany(outcome.company)
      if (outcome.jobDescription !== undefined) setJobDesc(outcome.jobDescription)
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
          onChange={(e) => sessionStore.getState().setJobPostUrl(e.target.value)}
        />
        <Button grow={0} className="whitespace-nowrap" disabled={busy || jobPostUrl === ''} onClick={() => void scrape()}>
          {busy ? 'Scraping...' : 'Scrape and Fill'}
        </Button>
      </div>
      {error !== null && <p className="text-xs text-red-600">{error}</p>}
    </div>
  )
}

function ResumePicker({ onFileUpload, recordDeps = systemRecordDeps }: Pick<JobDetailsStepProps, 'onFileUpload' | 'recordDeps'>) {
  const resumes = useSessionStore((s) => s.resumes)
  const selectedResume = useSessionStore((s) => s.selectedResume)
  const isUploading = useUiStore((s) => s.isUploading)
  const { setSelectedResume, saveResumeToStore } = sessionStore.getState()
  const fileId = useId()
  const [pasteOpen, setPasteOpen] = useState(false)
  const [pasted, setPasted] = useState('')

  const chooseFile = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0]
    // Cleared at once, so choosing the same file again is a change and a new upload.
    e.target.value = ''
    if (file) onFileUpload(file)
  }

  const deleteResume = (id: string) => {
    const { resumes, selectedResume, deleteResumeFromStore } = sessionStore.getState()
    const next = selectionAfterDelete(resumes, selectedResume, id)
    deleteResumeFromStore(id)
    setSelectedResume(next)
  }

  const savePasted = () => {
    const record = createResumeRecord(pastedResumeSource(pasted, recordDeps.now()), resumes, recordDeps)
    void saveResumeToStore(record)
    setSelectedResume(record)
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
        <ResumeList resumes={resumes} selectedResume={selectedResume} onSelect={setSelectedResume} onDelete={deleteResume} />
      )}
    </div>
  )
}

function CompanyField() {
  const company = useSessionStore((s) => s.company)
  const id = useId()
  return (
    <TextField
      id={id}
      label={
        <FieldLabel htmlFor={id} icon={<Building2 size={14} aria-hidden />} required info="The company you are interviewing with.">
          Company
        </FieldLabel>
      }
      aria-required
      placeholder="Enter company name"
      value={company}
      onChange={(e) => sessionStore.getState().setCompany(e.target.value)}
    />
  )
}

function JobDescriptionField() {
  const jobDesc = useSessionStore((s) => s.jobDesc)
  const id = useId()
  return (
    <TextArea
      id={id}
      label={
        <FieldLabel
          htmlFor={id}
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
      onChange={(e) => sessionStore.getState().setJobDesc(e.target.value)}
    />
  )
}

/** The step's unmet conditions, kept up to date as the user types. */
function DetailsProblems() {
  const company = useSessionStore((s) => s.company)
  const jobDesc = useSessionStore((s) => s.jobDesc)
  const selectedResume = useSessionStore((s) => s.selectedResume)
  const problems = detailsProblems({ company, jobDesc, selectedResume })
  if (problems.length === 0) return null
  return (
    <ul className="flex flex-col gap-0.5 text-xs text-neutral-500">
      {problems.map((problem) => (
        <li key={problem}>{problem}</li>
      ))}
    </ul>
  )
}

export function JobDetailsStep({ showValidation, onFileUpload, onBack, onNext, scrapeJobPost, recordDeps }: JobDetailsStepProps) {
  return (
    <div className="flex flex-col gap-4 p-5">
      <JobPostScrape scrapeJobPost={scrapeJobPost} />
      <div className="flex items-center gap-3 text-xs text-neutral-400">
        <span className="h-px flex-1 bg-neutral-200" />
        or input manually
        <span className="h-px flex-1 bg-neutral-200" />
      </div>
      <CompanyField />
      <JobDescriptionField />
      <ResumePicker onFileUpload={onFileUpload} recordDeps={recordDeps} />
      {showValidation && <DetailsProblems />}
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
