// Feeds arbitrary bytes to a controller as a button configuration file, as
// the controller reads one it has been given (LoadButtonConfigFromMemory on
// the loaded file's bytes), and to the reader of bvacts --list; the engine's
// check, the load and the reader must agree. A configuration that loads is
// read back action by action and the controller updated on it.
#include <cstdint>
#include <string>

#include "FuzzEngine.h"
#include "acts/ActsWriter.h"
#include "input/qmController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto copy = bvfuzz::TakeInput(data, size);
    if (!copy)
        return 0;
    const u32 size32 = static_cast<u32>(size);
    const bool valid = qmController::ValidateButtonConfig(copy.get(), size32, "fuzz.acts");

    bvtools::ActsConfig config;
    std::string error;
    BV_FUZZ_CHECK(bvtools::ReadActs(copy.get(), size, &config, &error) == valid);

    qmController controller(0);
    const bool loaded = controller.LoadButtonConfigFromMemory(copy.get(), size32, "fuzz.acts");
    if (!valid) {
        BV_FUZZ_CHECK(!loaded && controller.HasButtonConfigFailed() && controller.GetActionCount() == 0);
        return 0;
    }
    if (!loaded)
        return 0;  // no room for the action map
    BV_FUZZ_CHECK(controller.GetActionCount() == config.buttons.size());
    controller.Update(1.0f / 60);
    float sum = 0.0f;
    for (u32 action = 0; action < controller.GetActionCount(); ++action) {
        BV_FUZZ_CHECK(controller.GetActionButton(action) == config.buttons[action]);
        BV_FUZZ_CHECK(controller.GetActionByte(action) == config.bytes[action]);
        sum += controller.GetActionPressed(action) + controller.GetActionHeldTime(action) +
               controller.GetActionValue(action) + controller.GetActionReleased(action);
    }
    BV_FUZZ_CHECK(controller.GetConfigWord(0) == config.wordA && controller.GetConfigWord(1) == config.wordB);
    BV_FUZZ_CHECK(sum == 0.0f);  // no pad is connected
    return 0;
}
