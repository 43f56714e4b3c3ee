import { useAuthController } from '../auth/useAuthController'

export function Launcher() {
  useAuthController()
  return (
    <div className="flex h-screen items-center justify-center p-2">
      <div className="flex h-full w-full items-center justify-center rounded-2xl bg-neutral-950/90 text-white">
        <h1 className="text-xl font-semibold tracking-tight">Vantrel</h1>
      </div>
    </div>
  )
}
