import { websiteUrl } from '../settings'

/** The website's page where credits are bought, in a new browsing window. */
export function CreditsLink({ children }: { children: string }) {
  return (
    <a
      href={`${websiteUrl}/dashboard/credits`}
      target="_blank"
      rel="noopener noreferrer"
      className="text-blue-600 underline"
    >
      {children}
    </a>
  )
}
