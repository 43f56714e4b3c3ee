import { useStore } from 'zustand'
import { type UiStore, uiStore } from './uiStore'

export function useUiStore<T>(selector: (state: UiStore) => T): T {
  return useStore(uiStore, selector)
}
