import { openUrl } from '../native/bridge'
import { websiteUrl } from '../settings'

export interface WebsiteOpeners {
  base: string
  /** Opens in the default browser through the shell. */
  open(url: string): Promise<void>
  /** The web view's own window opening, for when the shell cannot. */
  fallback(url: string): void
}

const programOpeners: WebsiteOpeners = {
  base: websiteUrl,
  open: openUrl,
  fallback: (url) => {
    window.open(url, '_blank')
  },
}

/** Opens a page of the product website ("/dashboard", ...) in the default browser. */
export async function openWebsitePage(path = '', openers: WebsiteOpeners = programOpeners): Promise<void> {
  const url = openers.base + path
  try {
    await openers.open(url)
  } catch {
    openers.fallback(url)
  }
}
