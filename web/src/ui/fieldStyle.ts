/** The look every text input of the page shares. */
export const FIELD_CLASS =
  'w-full rounded-[10px] border border-neutral-300 bg-white px-3 py-2.5 text-sm text-neutral-900 ' +
  'placeholder:text-neutral-400 outline-none transition focus:border-neutral-500 focus:ring-2 ' +
  'focus:ring-neutral-200 disabled:cursor-not-allowed disabled:opacity-60'
