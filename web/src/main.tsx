import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import './index.css'
import { noteNativeBridge } from './native/bridge'
import { applyTransparentBackground } from './transparency'
import { RootGate } from './RootGate'

noteNativeBridge()

document.addEventListener('visibilitychange', () => {
  if (!document.hidden) applyTransparentBackground()
})
window.addEventListener('focus', () => {
  applyTransparentBackground()
})

const container = document.getElementById('root')
if (!container) throw new Error('the page document has no #root element')
createRoot(container).render(
  <StrictMode>
    <RootGate />
  </StrictMode>,
)
