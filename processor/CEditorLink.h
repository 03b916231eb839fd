#pragma once
// The processor's link to its editor. The message thread attaches and
// detaches it; other threads (audio, loader, parameter threads) reach it only
// inside withEditor, which never waits, and detaching waits until they are out.
#include "CPlyxEditorHooks.h"
#include "CUseGate.h"

#include <atomic>

class CEditorLink
{
public:
    // Message thread. Sequentially consistent with isAttached: an editor that
    // attaches and then finds no load running, and a loader that ends its load
    // and then finds no editor, never both miss each other.
    void attach(CPlyxEditorHooks* editor) { hooks.store(editor); }

    // Message thread (the editor's destructor): after this no thread calls it.
    void detach(CPlyxEditorHooks* editor)
    {
        if (hooks.load(std::memory_order_acquire) != editor)
            return;
        gate.close();
        hooks.store(nullptr, std::memory_order_release);
        gate.open();
    }

    // Message thread: the attached editor or null.
    CPlyxEditorHooks* get() const { return hooks.load(std::memory_order_acquire); }

    // Any thread.
    bool isAttached() const { return hooks.load() != nullptr; }

    // Any thread: fn(editor) while one is attached; false when none is (or it
    // is being detached). Never waits.
    template<typename Fn> bool withEditor(Fn&& fn)
    {
        CUseGate::Scope scope(gate);
        if (!scope)
            return false;
        CPlyxEditorHooks* editor = hooks.load(std::memory_order_acquire);
        if (editor == nullptr)
            return false;
        fn(*editor);
        return true;
    }

private:
    CUseGate gate;
    std::atomic<CPlyxEditorHooks*> hooks { nullptr };
};
