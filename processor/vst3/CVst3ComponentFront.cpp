// VST3 module only. The framework's VST3 wrapper reads the block it appends to
// a saved state before our state code runs, and trusts the size in it. This
// front stands between the host and the wrapper's component: it reads the
// state the host hands over, cuts a block whose size does not fit (see
// CStateTrailer) and passes everything else through unchanged.
//
// The wrapper asks the processor for interfaces of its own before its own
// ones (VST3ClientExtensions); for IComponent the processor answers with a
// front around the wrapper's component, which is the processor's play head.
#include "CPlyx.h"
#include "CStateTrailer.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <atomic>
#include <vector>

using namespace Steinberg;

namespace
{

// The most a state may hold, as the wrapper reads it.
constexpr int64 kMaxStateBytes = 0x7ffffffe;

class CVst3ComponentFront final : public Vst::IComponent
{
public:
    explicit CVst3ComponentFront(Vst::IComponent* wrapped)
        : inner(wrapped)
    {
        inner->addRef();
    }

    CVst3ComponentFront(const CVst3ComponentFront&) = delete;
    CVst3ComponentFront& operator=(const CVst3ComponentFront&) = delete;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginBase::iid)
            || FUnknownPrivate::iidEqual(iid, Vst::IComponent::iid))
        {
            addRef();
            *obj = static_cast<Vst::IComponent*>(this);
            return kResultOk;
        }
        return inner->queryInterface(iid, obj);
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        const uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API initialize(FUnknown* context) override { return inner->initialize(context); }
    tresult PLUGIN_API terminate() override { return inner->terminate(); }
    tresult PLUGIN_API getControllerClassId(TUID classId) override { return inner->getControllerClassId(classId); }
    tresult PLUGIN_API setIoMode(Vst::IoMode mode) override { return inner->setIoMode(mode); }
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override
    {
        return inner->getBusCount(type, dir);
    }
    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return inner->getBusInfo(type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        return inner->getRoutingInfo(inInfo, outInfo);
    }
    tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return inner->activateBus(type, dir, index, state);
    }
    tresult PLUGIN_API setActive(TBool state) override { return inner->setActive(state); }
    tresult PLUGIN_API getState(IBStream* state) override { return inner->getState(state); }

    tresult PLUGIN_API setState(IBStream* state) override
    {
        if (state == nullptr)
            return inner->setState(state);
        std::vector<uint8_t> bytes;
        if (!readAll(*state, bytes))
            return inner->setState(state); // unreadable here: the wrapper decides
        const size_t keep = CStateTrailer::bytesToKeep(bytes.data(), bytes.size());
        if (keep == bytes.size())
        {
            state->seek(0, IBStream::kIBSeekSet, nullptr);
            return inner->setState(state);
        }
        MemoryStream checked(bytes.data(), static_cast<TSize>(keep));
        checked.addRef(); // on the stack: never deleted through release
        return inner->setState(&checked);
    }

private:
    ~CVst3ComponentFront() { inner->release(); }

    static bool readAll(IBStream& stream, std::vector<uint8_t>& bytes)
    {
        if (stream.seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk)
            return false;
        uint8_t chunk[4096];
        for (;;)
        {
            int32 got = 0;
            const tresult status = stream.read(chunk, static_cast<int32>(sizeof(chunk)), &got);
            if (got <= 0)
                break;
            if (static_cast<int64>(bytes.size()) + got > kMaxStateBytes)
                return false;
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (status != kResultOk)
                break;
        }
        return !bytes.empty();
    }

    Vst::IComponent* const inner;
    std::atomic<uint32> references { 1 };
};

int32_t componentFrontFor(juce::AudioProcessor& processor, const TUID iid, void** obj)
{
    *obj = nullptr;
    if (!FUnknownPrivate::iidEqual(iid, Vst::IComponent::iid))
        return kNoInterface;
    auto* component = dynamic_cast<Vst::IComponent*>(processor.getPlayHead());
    if (component == nullptr)
        return kNoInterface;
    *obj = static_cast<Vst::IComponent*>(new CVst3ComponentFront(component));
    return kResultOk;
}

const bool registered = (CPlyx::setVst3InterfaceHook(&componentFrontFor), true);

} // namespace
