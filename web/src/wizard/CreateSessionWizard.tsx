import { useState } from 'react'
import { useStore } from 'zustand'
import { useShallow } from 'zustand/react/shallow'
import type { AuthUser } from '../auth'
import type { ResumeRecord } from '../session/types'
import { scrapeJobPost } from './jobScrape'
import { JobDetailsStep } from './JobDetailsStep'
import { selectionAfterDelete } from './resumeRecord'
import { uploadResumeFile } from './resumeUpload'
import { pageWizardServices } from './pageServices'
import type { WizardServices } from './services'
import { SessionSettingsStep } from './SessionSettingsStep'
import { SessionTypeStep } from './SessionTypeStep'
import { detailsProblems } from './validation'

export interface CreateSessionWizardProps {
  user: AuthUser | null
  openLogin(): void
  /** The page's own unless a test brings its own. */
  services?: WizardServices
}

/** The three steps that set a session up, on the step the UI store names. */
export function CreateSessionWizard({ user, openLogin, services = pageWizardServices }: CreateSessionWizardProps) {
  const { sessionStore, uiStore } = services
  const session = useStore(
    sessionStore,
    useShallow((s) => ({
      sessionType: s.sessionType,
      company: s.company,
      jobDesc: s.jobDesc,
      jobPostUrl: s.jobPostUrl,
      resumes: s.resumes,
      selectedResume: s.selectedResume,
      instructions: s.instructions,
      autoGenerate: s.autoGenerate,
      saveTranscript: s.saveTranscript,
      credits: s.credits,
      lastFreeSessionEnd: s.lastFreeSessionEnd,
      sessionWarning: s.sessionWarning,
    })),
  )
  const actions = sessionStore.getState()
  const step = useStore(uiStore, (s) => s.step)
  const isUploading = useStore(uiStore, (s) => s.isUploading)
  // Kept here, not in a step, so the lines stay up when the user goes back and returns.
  const [showValidation, setShowValidation] = useState(false)

  const { setStep } = uiStore.getState()

  const deleteResume = (id: string) => {
    const { resumes, selectedResume, deleteResumeFromStore, setSelectedResume } = sessionStore.getState()
    const next = selectionAfterDelete(resumes, selectedResume, id)
    deleteResumeFromStore(id)
    setSelectedResume(next)
  }

  const uploadFile = (file: File) =>
    void uploadResumeFile(file, {
      postJson: services.postJson,
      extractDocxText: services.extractDocxText,
      records: services.records,
      resumes: () => sessionStore.getState().resumes,
      saveResumeToStore: (record: ResumeRecord) => sessionStore.getState().saveResumeToStore(record),
      selectResume: (record: ResumeRecord) => sessionStore.getState().setSelectedResume(record),
      setUploading: (value: boolean) => uiStore.getState().setIsUploading(value),
      alert: services.alert,
    })

  const nextFromDetails = () => {
    const { company, jobDesc, selectedResume } = sessionStore.getState()
    if (detailsProblems({ company, jobDesc, selectedResume }).length > 0) {
      setShowValidation(true)
      return
    }
    setShowValidation(false)
    setStep('settings')
  }

  const activate = () => {
    services.resetAudioState()
    uiStore.getState().setView('session')
  }

  switch (step) {
    case 'type':
      return (
        <SessionTypeStep
          sessionType={session.sessionType}
          credits={session.credits}
          lastFreeSessionEnd={session.lastFreeSessionEnd}
          isLoggedIn={user != null}
          onSelect={actions.setSessionType}
          onNext={() => setStep('details')}
          onLogin={openLogin}
        />
      )
    case 'details':
      return (
        <JobDetailsStep
          company={session.company}
          jobDesc={session.jobDesc}
          jobPostUrl={session.jobPostUrl}
          selectedResume={session.selectedResume}
          resumes={session.resumes}
          isUploading={isUploading}
          showValidation={showValidation}
          onCompanyChange={actions.setCompany}
          onJobDescChange={actions.setJobDesc}
          onJobPostUrlChange={actions.setJobPostUrl}
          onResumeSelect={actions.setSelectedResume}
          onResumeDelete={deleteResume}
          onFileUpload={uploadFile}
          onResumeSave={(record) => void actions.saveResumeToStore(record)}
          onBack={() => setStep('type')}
          onNext={nextFromDetails}
          scrapeJobPost={(url) => scrapeJobPost(url, services.postJson)}
          recordDeps={services.records}
        />
      )
    case 'settings':
      return (
        <SessionSettingsStep
          instructions={session.instructions}
          autoGenerate={session.autoGenerate}
          saveTranscript={session.saveTranscript}
          sessionType={session.sessionType}
          credits={session.credits}
          lastFreeSessionEnd={session.lastFreeSessionEnd}
          sessionWarning={session.sessionWarning}
          onInstructionsChange={actions.setInstructions}
          onAutoGenerateToggle={actions.toggleAutoGenerate}
          onSaveTranscriptToggle={actions.toggleSaveTranscript}
          onBack={() => setStep('details')}
          onActivate={activate}
          requestAudioPermission={services.requestAudioPermission}
          startSession={services.startSession}
        />
      )
    default:
      return null
  }
}
