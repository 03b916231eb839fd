#pragma once
// The engine worker thread that every instrument of this module shares: started
// by the first live instrument, stopped by the last, woken once per request.
#include "voices/VYXThreadClient.h"
#include "voices/VYXWakeUp.h"

// Counts a live instrument; the first starts the worker (and prepares the
// module-wide engine state).
void startEngineThread();
// Uncounts a live instrument; the last stops the worker and waits for its end.
void stopEngineThread();
// Adds / removes (first occurrence) a client. Removal waits for a running pass.
void registerThreadClient(VYXThreadClient* client);
void unregisterThreadClient(VYXThreadClient* client);
// Wakes the worker for one pass over all clients; false when the wake-up was lost
// (too many outstanding). Takes no lock: the audio thread calls it.
bool signalEngineThread();
// signalEngineThread for the streaming voices, which know the worker only by
// this.
VYXWakeUp& engineThreadWakeUp();
// The worker's body.
void engineThreadProc();

int getLiveInstrumentCount();
bool isEngineThreadRunning();
// Passes the worker has made since the module was loaded (for tests).
long getEngineThreadPassCount();
