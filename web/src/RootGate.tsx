import { noteNativeBridge } from './native/bridge'
import { Launcher } from './launcher/Launcher'

export function RootGate() {
  if (noteNativeBridge()) return <Launcher />
  return (
    <div
      style={{
        height: '100vh',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        fontFamily: 'system-ui',
        background: '#0a0a0a',
        color: 'white',
        textAlign: 'center',
      }}
    >
      <p style={{ fontSize: '18px', margin: '0 0 8px 0' }}>This is the Vantrel desktop app.</p>
      <p style={{ fontSize: '14px', color: '#888', margin: 0 }}>
        Please use the installed desktop application.
      </p>
    </div>
  )
}
