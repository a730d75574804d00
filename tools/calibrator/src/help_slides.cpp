/*
 * Holds the help texts and finds the picture that belongs to each slide. One index, 0 to 10,
 * selects both the text from the table here and the block inside the data from SlidePictures, so
 * the two must keep the same order. The functions copy nothing: they return pointers into constant
 * text or into the embedded data, which the caller must not free.
 */
#include "gui_resources.h"

namespace Fieldtuner {

namespace {

// Adjacent literals join into one text, and only the comma ends a slide. A lost comma would merge
// two slides, shift the later ones against their pictures and leave the last entry null, all
// without a compile error; one entry too many does fail to compile. The first line break in an
// entry separates title from body.
const char* const kSlideTexts[kSlideCount] = {
    "OVERVIEW\n"
    "Targeted calibration needs a special target: printed on paper, or shown on a phone by the target app. "
    "The calibration corrects the rectification and the depth scale of the camera, and on cameras with a colour "
    "sensor the alignment of depth to RGB.",
    "TARGET SETUP - TARGET HIGHLIGHTS\n"
    "The pattern has striped bars of fixed width in the middle and small checker blocks at the top and the bottom. "
    "The bars are 10 mm wide and a whole number of 10 mm long (90, 100, 110, 120 mm and so on). "
    "The pattern shown on a phone depends on the size of its screen.",
    "TARGET SETUP - PRINTED TARGET\n"
    "Print the target file supplied with this tool on letter paper without any scaling. Check its dimensions with "
    "a ruler, and mount it completely flat with the bars vertical.",
    "TARGET SETUP - PHONE TARGET\n"
    "The target app shows the pattern on a phone. It supports a list of phones whose screen size it knows. "
    "The phone target is a beta feature.",
    "TARGET SETUP - POSITION AND ORIENTATION\n"
    "Hold the camera 600 - 850 mm from the target, with the bars roughly vertical in the view. "
    "The camera and the target must move relative to each other during the calibration.",
    "TARGET SETUP - AVOID REFLECTION\n"
    "Reflections on a phone screen degrade the detection of the target; the calibration may then not converge. "
    "Turn the phone or the light until the screen shows no glare.",
    "CONNECT DEVICE AND START CALIBRATION\n"
    "Select the camera in the device list and press \"Start Calibration\", then follow the 2 or 3 phases. "
    "The automatic exposure search can be switched off in \"Advanced Settings\".",
    "RECTIFICATION PHASE\n"
    "Move so that the target covers the shaded blue squares until all of them are cleared. "
    "While the target is not found the exposure search cycles through its steps.",
    "SCALE PHASE\n"
    "The tool takes 15 images of the target at new positions 600 - 850 mm away. Accepted positions are outlined in "
    "blue and a green bar shows the progress. At the end the rectification and scale results are written to the "
    "camera.",
    "RGB PHASE (ONLY ON DEVICES WITH RGB)\n"
    "The depth to RGB calibration takes 15 images; move very slowly. The result is written to the camera and the "
    "corrections are shown as rotation angles in the output.",
    "VERIFY CALIBRATION RESULTS\n"
    "Check the depth with the depth-measuring program or other tools that fit your use of the camera, and rerun "
    "the calibration if needed.",
};

const char kIntroduction[] =
    "Targeted calibration needs the special target, and the precision of the target decides the precision of the "
    "result. Print the printed target supplied with this tool on letter paper without scaling, check its size and "
    "mount it completely flat. The phone target comes with the target app from the phone's app store. "
    "The demo below shows the whole process.";

}  // namespace

// A picture takes 640 * 360 * 4 = 921600 bytes, so index 2 starts at byte 1843200.
const unsigned char* SlidePicture(int index) {
  if (index < 0 || index >= kSlideCount) return nullptr;
  const EmbeddedFile all = SlidePictures();
  // The data must hold all 11 pictures, 10137600 bytes; if it is shorter, every index gives null,
  // even one whose own block would fit.
  if (all.size < kSlideBytes * kSlideCount) return nullptr;
  return all.data + kSlideBytes * static_cast<size_t>(index);
}

// An index out of range gives an empty text rather than null, so the result can be used as a
// string without a check.
const char* SlideText(int index) { return index >= 0 && index < kSlideCount ? kSlideTexts[index] : ""; }

const char* HelpIntroduction() { return kIntroduction; }

}  // namespace Fieldtuner
