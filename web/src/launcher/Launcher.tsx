import { useAuthController } from '../auth/useAuthController'
import { clearAccountAfterSignOut } from '../session/session'
import { useUpdateController } from '../updates/useUpdateController'
import { LauncherScreen } from './LauncherScreen'

/** The page's root: the sign-in and update controllers, mounted once, over the launcher's faces. */
export function Launcher() {
  const auth = useAuthController({ onSignedOut: clearAccountAfterSignOut })
  const update = useUpdateController()
  return <LauncherScreen auth={auth} update={update} />
}
