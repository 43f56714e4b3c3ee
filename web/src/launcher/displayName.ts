export interface NamedUser {
  name?: unknown
  email?: unknown
}

/** The user's name, else the e-mail address before its at sign, else "". */
export function displayName(user: NamedUser | null | undefined): string {
  if (!user) return ''
  if (typeof user.name === 'string' && user.name !== '') return user.name
  if (typeof user.email === 'string') return user.email.split('@')[0] ?? ''
  return ''
}
