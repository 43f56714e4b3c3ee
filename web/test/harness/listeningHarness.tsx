// A bare host view for the listening engine, built only into the test build of the page: the
// browser test and the streaming benchmark drive the real engine through it until the session
// overlay takes its place. It wires what the overlay wires: detected questions are answered.
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { useAudioStore } from '../../src/listening/audioStore'
import { useAudioControls, useGenerateResponse } from '../../src/listening/hooks'

function ListeningHarness() {
  const generateResponse = useGenerateResponse()
  const { toggleSystemAudio } = useAudioControls((question) => void generateResponse(question))
  const systemOn = useAudioStore((s) => s.isSystemAudioActive)
  const detected = useAudioStore((s) => s.detectedQuestions)
  const question = useAudioStore((s) => s.currentQuestion)
  const answer = useAudioStore((s) => s.aiResponse)
  const generating = useAudioStore((s) => s.isGenerating)
  return (
    <main style={{ fontFamily: 'system-ui', padding: 8, width: 600 }}>
      <button type="button" aria-pressed={systemOn} onClick={() => void toggleSystemAudio()}>
        System
      </button>
      <ul aria-label="Detected questions">
        {detected.slice(-2).map((q) => (
          <li key={q.id}>{q.text}</li>
        ))}
      </ul>
      <section aria-label="Answer" aria-busy={generating}>
        <p>{question}</p>
        <p data-testid="answer" style={{ whiteSpace: 'pre-wrap' }}>
          {answer}
        </p>
      </section>
    </main>
  )
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ListeningHarness />
  </StrictMode>,
)
