import { invoke } from './bridge'

/** "granted" or "denied", as the native side sees the screen-recording permission. */
export function checkScreenPermission(): Promise<string> {
  return invoke<string>('check_screen_permission')
}

export function openPermissionSettings(): Promise<void> {
  return invoke<void>('open_permission_settings')
}

/** "granted" or "denied" after the microphone has been asked for. */
export function requestAudioPermission(): Promise<string> {
  return invoke<string>('request_audio_permission')
}
