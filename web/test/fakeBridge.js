// A stand-in for the shell's page global, for unit tests (call installFakeBridge directly) and for
// browser tests (page.addInitScript(installFakeBridge, options)). The function must stay
// self-contained: the browser tests ship its source text into the page, without this module.

export function installFakeBridge(options = {}, target = globalThis) {
  const calls = []
  const outcomes = new Map() // command -> list of { value } | { error } | { answer }, last one sticks
  const listeners = new Map() // listener id -> { event, handler }
  let nextListenerId = 1

  // Results cross the real bridge as JSON; so do they here, so a test sees what the page would.
  const throughJson = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)))

  const script = (cmd, outcome) => {
    const list = outcomes.get(cmd) ?? []
    list.push(outcome)
    outcomes.set(cmd, list)
  }

  const nextOutcome = (cmd) => {
    const list = outcomes.get(cmd)
    if (!list || list.length === 0) return { value: null }
    return list.length > 1 ? list.shift() : list[0]
  }

  const invoke = (cmd, args) => {
    let recorded
    try {
      recorded = args === undefined ? undefined : throughJson(args)
    } catch (err) {
      return Promise.reject(`fake bridge: arguments of ${cmd} are not JSON: ${err}`)
    }
    calls.push({ cmd, args: recorded })
    const outcome = nextOutcome(cmd)
    if ('error' in outcome) return Promise.reject(outcome.error)
    try {
      const value = 'answer' in outcome ? outcome.answer(recorded) : outcome.value
      return Promise.resolve(value).then(throughJson)
    } catch (err) {
      return Promise.reject(typeof err === 'string' ? err : String(err))
    }
  }

  const listen = (event, handler) => {
    const id = nextListenerId++
    return invoke('plugin:event|listen', { event, handler: id }).then(() => {
      listeners.set(id, { event, handler })
      return id
    })
  }

  const unlisten = (event, id) =>
    invoke('plugin:event|unlisten', { event, eventId: id }).then(() => {
      const entry = listeners.get(id)
      if (entry && entry.event === event) listeners.delete(id)
    })

  const fake = {
    calls,
    /** Calls of one command, in order. */
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    /** The command resolves with this value (queued: each call takes the next; the last one stays). */
    answer: (cmd, value) => (script(cmd, { value }), fake),
    /** The command's answer is computed from its recorded arguments (unit tests only). */
    answerWith: (cmd, fn) => (script(cmd, { answer: fn }), fake),
    /** The command rejects with this text, as the shell rejects with its error text. */
    fail: (cmd, error) => (script(cmd, { error }), fake),
    /** Delivers an event to every current listener of that name; returns how many got it. */
    emit: (event, payload) => {
      let delivered = 0
      for (const [id, entry] of [...listeners]) {
        if (entry.event !== event) continue
        entry.handler({ event, id, payload: throughJson(payload) })
        delivered++
      }
      return delivered
    },
    listenerCount: (event) => [...listeners.values()].filter((e) => e.event === event).length,
  }

  for (const [cmd, value] of Object.entries(options.answers ?? {})) fake.answer(cmd, value)
  for (const [cmd, error] of Object.entries(options.failures ?? {})) fake.fail(cmd, error)

  target.__VANTREL__ = { invoke, listen, unlisten }
  // Browser tests reach the recorder through page.evaluate.
  target.__VANTREL_FAKE__ = fake
  return fake
}

export function removeFakeBridge(target = globalThis) {
  delete target.__VANTREL__
  delete target.__VANTREL_FAKE__
}
