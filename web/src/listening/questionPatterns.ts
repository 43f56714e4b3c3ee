// Word patterns of the local question pass. A phrase counts only as whole words: bounded by the
// text's ends or by a character other than an ASCII letter, digit or underscore.

const WORD_CHAR = 'A-Za-z0-9_'
const BEFORE = `(?<![${WORD_CHAR}])`
const AFTER = `(?![${WORD_CHAR}])`

const escape = (phrase: string) => phrase.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
const alternatives = (phrases: readonly string[]) => phrases.map(escape).join('|')
const containsWords = (phrases: readonly string[]) =>
  new RegExp(`${BEFORE}(?:${alternatives(phrases)})${AFTER}`, 'i')
const startsWithWord = (words: readonly string[]) =>
  new RegExp(`^(?:${alternatives(words)})${AFTER}`, 'i')

export const QUESTION_PATTERNS: readonly RegExp[] = [
  /\?/,
  startsWithWord([
    'what', 'how', 'why', 'when', 'where', 'who', 'which', 'is', 'are', 'do', 'does', 'did',
    'can', 'could', 'would', 'should', 'have', 'has', 'will',
  ]),
  containsWords([
    'tell me', 'describe', 'explain', 'walk me through', 'take me through', 'how would you',
    'what is', 'what are', 'why did', 'can you', 'discuss', 'elaborate', 'talk about', 'compare',
  ]),
  containsWords(["what's your", 'have you ever', 'do you have', 'are you familiar', 'could you']),
  containsWords([
    'give me an example', 'how do you', 'what would you', 'when have you', 'where did you',
  ]),
  containsWords([
    'implement', 'write', 'code', 'build', 'create', 'design', 'solve', 'show me', 'go ahead',
    'I want you to', "I'd like you to", 'refactor', 'debug', 'optimize', 'fix', 'find', 'sort',
    'reverse', 'return', 'calculate', 'compute', 'convince', 'traverse', 'parse', 'validate',
  ]),
  containsWords([
    'check', 'merge', 'rotate', 'group', 'handle', 'add', 'scale', 'remove', 'drop', 'support',
    'assume', 'make',
  ]),
  containsWords(["let's", 'suppose', 'consider', 'imagine']),
  containsWords(['continue', 'go on', 'more detail', 'elaborate on']),
  containsWords(['what if', 'what about', 'now do', 'now make', 'now add', 'now assume']),
  containsWords(['any questions', 'anything else', 'anything you']),
]

const SPEAKER_INTENTS = ["I'll", "I'm going to", 'let me', 'I will', 'we will', 'I can', 'we can']
const TASK_VERBS = [
  'write', 'build', 'create', 'find', 'solve', 'implement', 'code', 'design', 'fix', 'sort',
  'check', 'merge', 'handle', 'add', 'remove', 'make', 'scale',
]

export const SMALL_TALK_PATTERNS: readonly RegExp[] = [
  containsWords(['can you hear me', 'hear me okay', 'audio working', 'is my mic']),
  containsWords(['take a break', 'need a break', 'want a break', 'pause for a moment']),
  containsWords(['how are you doing', 'how are you today', "how's it going", 'how was your']),
  containsWords(['schedule a follow', 'next steps', 'wrap up for today', 'wrap up here']),
  containsWords(['minutes left', 'time left', 'running low on time', 'how much time']),
  containsWords([
    'share my screen', 'let me pull', 'one second', 'hold on a moment', 'hold on a sec',
  ]),
  containsWords(['nice to meet', 'good to meet', 'pleasure to meet', 'thanks for joining']),
  containsWords(['can you see', 'do you see', 'see my screen', 'see the screen']),
  // The candidate announcing their own next step ("I'll write a function") is no request.
  new RegExp(
    `${BEFORE}(?:${alternatives(SPEAKER_INTENTS)})\\s+(?:${alternatives(TASK_VERBS)})${AFTER}`,
    'i',
  ),
]

const BARE_VERBS = new Set([
  'implement', 'write', 'design', 'describe', 'explain', 'code', 'build', 'create', 'solve',
])

const DANGLING_WORDS = new Set([
  'a', 'an', 'the', 'to', 'about', 'through', 'for', 'with', 'from', 'if', 'when', 'where', 'how',
  'your', 'you', 'me', 'my', 'and', 'or', 'but', 'time', 'have', 'is', 'are', 'of', 'say',
])

export function words(text: string): string[] {
  const trimmed = text.trim()
  return trimmed === '' ? [] : trimmed.split(/\s+/)
}

export const isQuestionLike = (text: string) => QUESTION_PATTERNS.some((p) => p.test(text))

export const isSmallTalk = (text: string) => SMALL_TALK_PATTERNS.some((p) => p.test(text))

/** The speaker stopped before the question did: a bare verb, or a short text left hanging. */
export function isIncomplete(text: string): boolean {
  const list = words(text)
  if (list.length === 1 && BARE_VERBS.has(list[0]!.toLowerCase())) return true
  if (list.length === 0 || list.length > 6) return false
  const last = list[list.length - 1]!.toLowerCase().replace(/[.,!?]$/, '')
  return DANGLING_WORDS.has(last)
}

/** How long the local pass waits before it accepts: longer questions get more time to go on. */
export function acceptDelay(text: string): number {
  const count = words(text).length
  if (count <= 4) return 200
  if (count <= 12) return 500
  return 800
}
