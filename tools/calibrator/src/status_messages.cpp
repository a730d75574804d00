/*
 * Turns a status number into a fixed text with a single switch and keeps no state, so the same
 * number gives the same message. Some numbers share a text, and a number without a case yields a
 * text that carries the number itself.
 */
#include "status_messages.h"

std::string TargetStatusMessage(int32_t status) {
  switch (status) {
    // These two have nothing to show; a caller can tell them from an unlisted status because the
    // default text is not empty.
    case 0:
    case 9001: return "";
    case 4: return "Target detected but depth too sparse on target. Possibly due to reflection on target.";
    case 6: return "Target detected but target depth is not consistent between dense and sparse features.";
    case 10: return "Target detected but tilted too much!";
    case 11: return "Target detected but failed to compute correction angle!";
    // Three different statuses fall through to one text, so the number cannot be recovered from
    // the message.
    case 12:
    case 1002:
    case 1020: return "Keep moving!";
    case 13: return "Depth does not fit on a plane!";
    case 1003: return "Target not detected in left image. Please position target towards middle of view.";
    case 1004: return "Target not detected in right image. Please position target towards middle of view.";
    case 1005:
      return "Target is not detected in both left and right images! Target may be too bright or dark, has relfection, "
             "too close, or too far.";
    case 1011: return "Slow down!";
    case 1012: return "Target is too close. Keep camera approximately 50 to 100 cm away.";
    case 1013: return "Target is too far. Keep camera approximately 50 to 100 cm away.";
    case 1015: return "Target not detected in RGB image. Please position target towards middle of view.";
    case 1016:
      return "Target is not detected in both left and RGB images! Please position target towards middle of view.";
    case 1017:
      return "Target is not detected in both right and RGB images! Please position target towards middle of view.";
    case 1018:
      return "Target is not detected in left, right and RGB images! Target may be too bright or dark, has relfection, "
             "too close, or too far.";
    case 1019: return "The left and right cameras have bad calibration, please restart the calibration.";
    // Keeps an unlisted status visible: 7 becomes "Status reference code: 7", and a negative
    // number keeps its sign.
    default: return "Status reference code: " + std::to_string(status);
  }
}
