// A bare VST2 plug-in whose every text holds bytes no host may print as they
// stand: control characters, bytes that start no UTF-8 sequence and a
// surrogate's encoding. Our own plug-in cleans its texts, so plughost's
// escaping is shown with this one.
#include <pluginterfaces/fst/aeffect.h>

#include <cstring>

namespace
{

// Read by effGetProgramNameIndexed with index 0 or 1, and through currentProgram; both names carry
// bytes a host must escape before printing.
const char* const programNames[] = { "Bell\x07Lead\x87", "\xED\xA0\x80Pad" };
// Only effSetProgram changes it, and only to 0 or 1, so programNames[currentProgram] stays inside
// the array.
int currentProgram = 0;
// One value serves every parameter index: setParameter stores it and getParameter returns it.
float parameterValue = 0.5f;

// Copies the text and its ending zero into the host's buffer with no length given, so the host's
// buffer must be large enough to hold it.
void copyText(void* destination, const char* text)
{
    std::strcpy(static_cast<char*>(destination), text);
}

// Every text opcode answers with the hostile bytes; effGetVstVersion answers 2400, and any opcode
// not listed returns 0.
t_fstPtrInt dispatch(AEffect*, int opcode, int index, t_fstPtrInt, void* const ptr, float)
{
    switch (opcode)
    {
    case effGetEffectName:
    case effGetProductString:
        copyText(ptr, "Hostile\x01Texts\xFF");
        return 1;
    case effGetVendorString:
        copyText(ptr, "Lumo\x1B" "62\xC3");
        return 1;
    case effGetVendorVersion:
        return 1;
    case effGetVstVersion:
        return 2400;
    case effGetPlugCategory:
        return kPlugCategSynth;
    case effGetProgramNameIndexed:
        // Indexes other than 0 and 1 return 0 without writing to ptr.
        if (index < 0 || index > 1)
            return 0;
        copyText(ptr, programNames[index]);
        return 1;
    case effGetProgramName:
        copyText(ptr, programNames[currentProgram]);
        return 0;
    case effSetProgram:
        // Any index but 1 selects program 0.
        currentProgram = index == 1 ? 1 : 0;
        return 0;
    case effGetProgram:
        return currentProgram;
    case effGetParamName:
        copyText(ptr, "Ga\x07in");
        return 0;
    case effGetParamLabel:
        copyText(ptr, "d\x08" "B");
        return 0;
    case effGetParamDisplay:
        copyText(ptr, "lo\x7Fud\x87");
        return 0;
    default:
        return 0;
    }
}

void setParameter(AEffect*, int, float value)
{
    parameterValue = value;
}

float getParameter(AEffect*, int)
{
    return parameterValue;
}

// Writes silence: each of the effect's output channels gets frames zeros, and the inputs are never
// read.
void processReplacing(AEffect* effect, float**, float** outputs, int frames)
{
    for (int channel = 0; channel < effect->numOutputs; ++channel)
        std::memset(outputs[channel], 0, sizeof(float) * static_cast<size_t>(frames));
}

} // namespace

#ifdef _WIN32
#define HOSTILE_EXPORT extern "C" __declspec(dllexport)
#else
#define HOSTILE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

HOSTILE_EXPORT AEffect* VSTPluginMain(audioMasterCallback)
{
    // A single static AEffect is filled in on each call and its address returned, so it outlives
    // the call; the host's callback is not kept.
    static AEffect effect {};
    effect.magic = kEffectMagic;
    effect.dispatcher = dispatch;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.processReplacing = processReplacing;
    effect.numPrograms = 2;
    effect.numParams = 1;
    effect.numInputs = 0;
    effect.numOutputs = 2;
    effect.flags = effFlagsCanReplacing | effFlagsIsSynth;
    effect.uniqueID = 0x4C683632; // 'Lh62'
    effect.version = 1;
    return &effect;
}
