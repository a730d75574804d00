/*
 * Turns a numeric result code into the text shown to the user. A lookup gives the body for each
 * known code, and the public function puts the code in front and appends shared advice for some
 * table errors. Nothing is stored between calls, so the order of calls does not matter.
 */
#include "result_codes.h"

namespace {

// Shared advice, added by ResultCodeToText to codes 9903 to 9908 only, so that their own messages
// need not repeat it.
const char kRestoreGold[] =
    "Please check the device and use Tabwright tool to restore to factory gold settings and try again.\n";
const char kCheckTool[] = "check Tabwright tool.\n";

// Returns a string literal that the caller must not free, or nullptr for a code without a message.
const char* Text(int32_t code) {
  switch (code) {
    // Codes 14 to 17 come from the scale and colour phases. 14 and 15 mean that the scale phase
    // could not be entered, and 16 is posted by the frame thread.
    case 14: return "rectification phase was not completed properly. Can't continue to scale phase.\n";
    case 15: return "failed to start scale phase.\n";
    case 16: return "wrong phase, expect scale phase.\n";
    // The colour phase also reports this code when its own correction cannot be read, so the
    // function named in the text is not always the one that failed.
    case 17: return "GetTargetedCalibrationCorrection failed. Calibration on device not changed.\n";
    case 2000: return "one or more of the calibration tables are not valid.";
    case 2001: return "left and right camera resolution is not supported.";
    case 2002: return "left camera intrinsics unreasonable.";
    case 2003: return "right camera intrinsics unreasonable.";
    case 2004: return "one or more of the output variables are not valid.";
    case 3100: return "Firmware on device is outdated.";
    case 3101:
      return "calibration has been cancelled due to timeout! \n"
             "If you prefer, try longer timeout in seconds using the -timeout option "
             "on the command line or the advanced settings in GUI.\n"
             "It's likely the device is severely shifted and hard for fieldtuner to recover. \n"
             "Please try latest technician calibration tool.";
    case 3102:
      return "no frames received from device for 5 seconds, timed out. A common cause is loose USB connection. "
             "Please check the device and try again.";
    case 3105: return "unable to start Gimbal";
    case 9900:
      return "calibration coefficient table does not support maximum resolution mode."
             "\nPlease use 1280x720 resolution instead and try again.\n";
    case 9901:
      return "calibration tables on device are not supported, "
             "Please try again with latest Fieldtuner software. \n"
             "If you are already using latest software, please re-calibrate the device "
             "with latest OEM Calibration tools and try again.\n";
    case 9902:
      return "image resolution in calibration table on device is invalid.\n"
             "Please re-calibrate the device with latest OEM "
             "Calibration Tool and try again.\n";
    case 9903: return "coefficient calibration table (0x19) on device is not valid, the device may be corrupted.";
    case 9904: return "depth calibration table (0x1f) on device is not valid, the device may be corrupted.";
    case 9905: return "rgb calibration table (0x20) on device is not valid, the device may be corrupted.";
    case 9906: return "failed to read coefficient calibration table (0x19) from device.";
    case 9907: return "failed to read depth calibration table (0x1f) from device.";
    case 9908: return "failed to read rgb calibration table (0x20) from device.";
    case 9909: return "calibration table update failed.\n";
    case 9950:
      return "no rgb is detected on device. Please check hardware and firmware and make sure rgb is enabled "
             "before running calibration.";
    case 9951: return "intermediate calibration table update failed.\n";
    // Unlike 9909, this code and 9952 are for runs whose new tables are already on the device, and
    // the wording must keep that clear.
    case 9953: return "the calibration tables on the device were updated, but its depth-table control could not be restored.";
    case 9952: return "the calibration tables on the device were updated, but the result files of the run are missing.";
    default: return nullptr;
  }
}

}  // namespace

std::string ResultCodeToText(int32_t code) {
  // The one message without the "Error (code): " prefix. It is returned before the lookup, which
  // has no entry for 3104.
  if (code == 3104) return "no device detected, please connect camera to calibrate.";
  std::string text = "Error (" + std::to_string(code) + "): ";
  const char* body = Text(code);
  // An unlisted code still shows its number: 42 gives "Error (42): Unknown".
  if (!body) return text + "Unknown";
  text += body;
  // The two tests are independent and their order fixes the order of the text. Code 9905 gets the
  // restore advice and then the tool line, 9901 only the tool line, and 9909 neither. A new table
  // code needs its range checked here as well.
  if (code >= 9903 && code <= 9908) text += kRestoreGold;
  if (code == 9901 || code == 9902 || (code >= 9903 && code <= 9908)) text += kCheckTool;
  return text;
}
