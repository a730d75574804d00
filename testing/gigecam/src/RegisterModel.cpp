#include "gigecam/RegisterModel.h"

#include <cstring>

#include "DeviceModel.h"
#include "FeatureRegisters.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace gigecam {

using namespace tsx::gvcp;
using namespace feature;

RegisterModel::RegisterModel(const CameraConfig& config)
    : model_(std::make_unique<DeviceModel>(config)), zipped_(config.zipXml) {
  model_->setRegisterStatus(config.faults.registerStatus);
}

RegisterModel::~RegisterModel() = default;

uint16_t RegisterModel::read(uint32_t address, uint8_t* out, uint32_t count) const {
  std::vector<uint8_t> bytes((count + 3) & ~3u);
  for (uint32_t i = 0; i < count; i += 4) {
    uint32_t value = 0;
    if (const uint16_t s = model_->localRead(address + i, value)) return s;
    StoreBe32(&bytes[i], value);
  }
  std::memcpy(out, bytes.data(), count);
  return status::kSuccess;
}

uint16_t RegisterModel::write(uint32_t address, const uint8_t* data, uint32_t count) {
  if (count % 4) return status::kInvalidParameter;
  const auto now = Clock::now();
  for (uint32_t i = 0; i < count; i += 4) {
    bool restart = false;
    const uint16_t s = model_->localWrite(address + i, LoadBe32(data + i), now, restart);
    if (restart) {
      model_->restart();
      restart_ = true;
    }
    if (s) return s;
  }
  return status::kSuccess;
}

RegisterModel::Acquisition RegisterModel::takeAcquisitionCommand() {
  Acquisition a = Acquisition::None;
  if (model_->readRegister(kAcquisitionStop)) {
    model_->pokeRegister(kAcquisitionStop, 0);
    a = Acquisition::Stop;
  }
  if (model_->readRegister(kAcquisitionStart)) {
    model_->pokeRegister(kAcquisitionStart, 0);
    a = Acquisition::Start;
  }
  return a;
}

StreamSettings RegisterModel::imageSettings(StreamSettings base) const {
  base.width = model_->readRegister(kWidth);
  base.height = model_->readRegister(kHeight);
  base.pixelFormat = model_->readRegister(kPixelFormat);
  return base;
}

bool RegisterModel::takeRestart() {
  const bool r = restart_;
  restart_ = false;
  return r;
}

Identity RegisterModel::identity() const {
  const auto text = [&](uint32_t address, uint32_t size) {
    const std::vector<uint8_t> b = model_->readMemory(address, size);
    const auto* p = reinterpret_cast<const char*>(b.data());
    return std::string(p, strnlen(p, size));
  };
  Identity id;
  id.mac = MacFromParts(uint16_t(model_->readRegister(reg::kMacHigh)), model_->readRegister(reg::kMacLow));
  id.ip = model_->ip();
  id.subnetMask = model_->subnetMask();
  id.gateway = model_->gateway();
  id.manufacturerName = text(reg::kManufacturerName, 32);
  id.modelName = text(reg::kModelName, 32);
  id.deviceVersion = text(reg::kDeviceVersion, 32);
  id.manufacturerInfo = text(reg::kManufacturerInfo, 48);
  id.serialNumber = text(reg::kSerialNumber, 16);
  id.userDefinedName = text(reg::kUserDefinedName, 16);
  return id;
}

const std::vector<uint8_t>& RegisterModel::descriptionFile() const { return model_->descriptionFile(); }
uint32_t RegisterModel::descriptionAddress() const { return model_->descriptionAddress(); }
uint32_t RegisterModel::readRegister(uint32_t address) const { return model_->readRegister(address); }

}  // namespace gigecam
