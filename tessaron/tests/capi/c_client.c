/* A C program of the library's C API, run in the host namespace of a test
 * network: usage c_client <cameras> <frames>. It finds the cameras, connects
 * the first, reads and writes its features by name, streams, copies an image
 * into a bitmap of the image-processing API, and ends the library; then it
 * starts and ends the library again and again and checks that no thread or
 * descriptor is left behind. Exit status 0 when every check held. */
#include <dirent.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tessaron/tessaron.h"

/* The program counts its threads and descriptors, runs one full session of discovery, features and
   streaming, and then compares the counts again after repeated starts and ends of the library. A
   failed check is printed and counted here while the run goes on, and main turns the count into
   the exit status. Features has to run before Stream, because it leaves the camera at 64 by 48
   pixels in Mono8, which Stream expects of each image. */
static int failures = 0;

/* The loop form makes the macro one statement, usable under an if without braces. The condition is
   evaluated exactly once, so calls with effects may stand inside it. */
#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

/* Gives -1 when the directory cannot be opened. For /proc/self/fd the count includes the
   descriptor opendir itself uses; as this holds for both counts, it cancels out in the comparison. */
static int Entries(const char* dir) {
  DIR* d = opendir(dir);
  int n = 0;
  if (!d) return -1;
  for (struct dirent* e; (e = readdir(d)) != NULL;)
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

static void Features(TSX_DEVICE_HANDLE device) {
  int64_t value = 0;
  CHECK(tsx_IDevice_SetIntegerNodeValue(device, "Width", 64));
  CHECK(tsx_IDevice_SetIntegerNodeValue(device, "Height", 48));
  CHECK(tsx_IDevice_GetIntegerNodeValue(device, "Width", &value) && value == 64);
  CHECK(tsx_IDevice_GetIntegerNodeValue(device, "Height", &value) && value == 48);
  CHECK(!tsx_IDevice_GetIntegerNodeValue(device, "NoSuchFeature", &value));

  double exposure = 0;
  CHECK(tsx_IDevice_SetFloatNodeValue(device, "ExposureTime", 5000.0));
  /* An exact comparison is fine here, as 5000.0 has an exact binary form. */
  CHECK(tsx_IDevice_GetFloatNodeValue(device, "ExposureTime", &exposure) && exposure == 5000.0);

  const char* text = NULL;
  CHECK(tsx_IDevice_GetStringNodeValue(device, "DeviceModelName", &text) && text &&
        strcmp(text, tsx_IDevice_GetModelName(device)) == 0);

  /* The same features through node handles. */
  TSX_NODE_HANDLE width = tsx_IDevice_GetNode(device, "Width");
  CHECK(width != NULL);
  CHECK(tsx_INode_GetNodeType(width) == 3);
  CHECK(strcmp(tsx_INode_GetName(width, false), "Width") == 0);
  /* The text form accepts blanks around the number and a hexadecimal prefix: 0x50 is 5 * 16 = 80. */
  CHECK(tsx_INode_SetStringNodeValue(width, " 0x50 "));
  CHECK(tsx_INode_GetIntegerNodeValue(width, &value) && value == 80);
  /* Back to 64, the width that Stream checks. */
  CHECK(tsx_INode_SetIntegerNodeValue(width, 64));
  CHECK(tsx_INode_GetStringNodeValue(width, &text) && strcmp(text, "64") == 0);
  CHECK(tsx_IDevice_GetNode(device, "NoSuchFeature") == NULL);
  /* A null node gives an empty text and not a null pointer, so strcmp can take the result
     directly. */
  CHECK(strcmp(tsx_INode_GetName(NULL, false), "") == 0);

  const char** symbolics = NULL;
  uint32_t count = 0;
  CHECK(tsx_IDevice_GetEnumNodeValuesList(device, "PixelFormat", &symbolics, &count) && count > 0);
  bool mono8 = false;
  for (uint32_t i = 0; i < count; ++i) mono8 = mono8 || strcmp(symbolics[i], "Mono8") == 0;
  CHECK(mono8);
  CHECK(tsx_IDevice_SetStringNodeValue(device, "PixelFormat", "Mono8"));
  TSX_NODE_HANDLE* entries = NULL;
  CHECK(tsx_IDevice_GetEnumNodeEntriesList(device, "PixelFormat", &entries, &count) && count > 0 && entries);
  CHECK(tsx_INode_GetNodeType(entries[0]) == 5);

  /* Starts as true, so a getter that reports success without writing its output is noticed. */
  bool reversed = true;
  CHECK(tsx_IDevice_SetBooleanNodeValue(device, "ReverseX", false));
  CHECK(tsx_IDevice_GetBooleanNodeValue(device, "ReverseX", &reversed) && !reversed);
}

static void Stream(TSX_DEVICE_HANDLE device, uint32_t frames, TSX_IMAGEPROC_HANDLE proc) {
  CHECK(tsx_IDevice_SetImageBufferFrameCount(device, 64));
  CHECK(tsx_IDevice_CommandNodeExecute(device, "AcquisitionStart"));
  uint32_t received = 0, lastId = 0;
  TSX_BITMAP_HANDLE copy = tsx_IImageProcAPI_CreateBitmap(proc, NULL);
  CHECK(copy != NULL);
  /* Ends at the wanted number of frames or when 5 s pass without an image; the check after the
     loop reports a shortfall. */
  while (received < frames && tsx_IDevice_WaitForImage(device, 5.0)) {
    TSX_IMAGE_HANDLE image = NULL;
    if (!tsx_IDevice_GetImageInfo(device, &image) || !image) break;
    uint32_t w = 0, h = 0, type = 0;
    CHECK(tsx_IImageInfo_GetSize(image, &w, &h) && w == 64 && h == 48);
    /* This is the code of Mono8. It means one byte per pixel, hence 64 * 48 = 3072 bytes below. */
    CHECK(tsx_IImageInfo_GetPixelType(image, &type) && type == 0x01080001u);
    CHECK(tsx_IImageInfo_GetRawDataSize(image) == 64u * 48u);
    const uint32_t id = tsx_IImageInfo_GetImageID(image);
    /* IDs may skip but not repeat or go back; the first image has no predecessor to compare with. */
    CHECK(received == 0 || id > lastId);
    lastId = id;
    TSX_BITMAP_HANDLE asBitmap = NULL;
    tsx_IImageInfo_GetImageBitmapHandle(image, &asBitmap);
    CHECK(tsx_IImageBitmap_GetRawDataSize(asBitmap) == tsx_IImageInfo_GetRawDataSize(image));
    if (received == 0) {
      /* Process: a bitmap of the caller takes the first image's pixels. */
      CHECK(tsx_IImageBitmap_Resize(copy, type, w, h, 0, 0));
      for (uint32_t y = 0; y < h; ++y)
        memcpy(tsx_IImageBitmap_GetRawData(copy, y), tsx_IImageInfo_GetRawData(image, y), w);
      /* One comparison across all 3072 bytes from row 0 works only because neither bitmap has
         padding between its rows. */
      CHECK(memcmp(tsx_IImageBitmap_GetRawData(copy, 0), tsx_IImageInfo_GetRawData(image, 0), w * h) == 0);
      CHECK(!tsx_IImageBitmap_Resize(asBitmap, type, 8, 8, 0, 0)); /* a received image keeps its geometry */
      tsx_IImageProcAPI_DestroyBitmap(proc, asBitmap);              /* not the caller's: left alone */
      CHECK(tsx_IImageInfo_GetRawDataSize(image) == 64u * 48u);
    }
    /* The image goes back in each round, and asBitmap, which belongs to it, is not used after
       this. */
    CHECK(tsx_IDevice_PopImage(device, image));
    ++received;
  }
  CHECK(received == frames);
  tsx_IImageProcAPI_DestroyBitmap(proc, copy);
}

int main(int argc, char** argv) {
  /* Status 2 marks wrong usage, apart from 1 for failed checks. */
  if (argc != 3) return 2;
  const uint32_t cameras = (uint32_t)atoi(argv[1]);
  const uint32_t frames = (uint32_t)atoi(argv[2]);
  /* Taken before the library is first started, so that anything it keeps after its end shows up as
     a difference. */
  const int threads = Entries("/proc/self/task"), descriptors = Entries("/proc/self/fd");

  tsx_InitCameraAPI();
  TSX_API_HANDLE api = tsx_GetCameraAPI();
  CHECK(api != NULL);
  tsx_ICameraAPI_FindAllDevices(api, 1.0, 0x11, 0);
  TSX_DEVICE_HANDLE* devices = NULL;
  uint32_t count = 0;
  tsx_ICameraAPI_GetAllDevices(api, &devices, &count);
  CHECK(count == cameras);
  if (count > 0) {
    TSX_DEVICE_HANDLE device = devices[0];
    CHECK(tsx_IDevice_Connect(device));
    CHECK(tsx_IDevice_IsConnected(device));
    Features(device);
    TSX_IMAGEPROC_HANDLE proc = tsx_GetImageProcAPI();
    CHECK(proc != NULL && proc == tsx_GetImageProcAPI());
    CHECK(tsx_IImageProcAPI_GetAlgorithmByName(proc, "NoSuchAlgorithm") == NULL);
    Stream(device, frames, proc);
    tsx_ExitImageProcAPI();
    CHECK(tsx_IDevice_Disconnect(device));
    CHECK(!tsx_IDevice_IsConnected(device));
  }
  CHECK(tsx_ExitCameraAPI());

  /* Repetition makes small leaks add up: one descriptor lost per start would show as 21, from the
     session above and these 20 rounds. */
  for (int i = 0; i < 20; ++i) {
    tsx_InitCameraAPI();
    CHECK(tsx_GetCameraAPI() != NULL);
    CHECK(tsx_ExitCameraAPI());
  }
  /* Nothing waits before this count, so tsx_ExitCameraAPI has to return only after its threads
     have ended. */
  CHECK(Entries("/proc/self/task") == threads);
  CHECK(Entries("/proc/self/fd") == descriptors);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
