/*
 * Reads and writes the operator's sync settings under the key names shared with the other
 * editions. Each key is read with its own fallback, equal to the field's default, so a missing or
 * unreadable key affects only its own field. Writing always emits every key.
 */
#include "DorvCore/sync/SyncSettings.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

SyncSettings SyncSettings::fromJson(const Json &value) {
    JsonReader in(value);
    SyncSettings settings;
    // A settings object without this key leaves sync switched on.
    settings.enabled = in.readBool("Enabled", true);
    settings.machineName = in.readString("MachineName");
    // The ports are read as int and kept in 64-bit fields.
    settings.port = in.readInt("Port", SyncProtocol::defaultPort);
    settings.discoveryPort = in.readInt("DiscoveryPort", SyncProtocol::defaultDiscoveryPort);
    settings.pin = in.readString("Pin");
    settings.mediaFolder = in.readString("MediaFolder");
    // A list holding anything but texts reads as no list at all.
    settings.searchFolders = in.value<std::vector<std::string>>("SearchFolders", {});
    // The fallback of 40 matches the field's default, so an absent key and a fresh SyncSettings
    // agree.
    settings.transferLimitOnAirMBps = in.readInt("TransferLimitOnAirMBps", 40);
    settings.autoRejoin = in.readBool("AutoRejoin", true);
    settings.recordWithMaster = in.readBool("RecordWithMaster", true);
    settings.recordFolder = in.readString("RecordFolder");
    return settings;
}

void SyncSettings::toJson(JsonWriter &out) const {
    out.encode("Enabled", enabled);
    out.encode("MachineName", machineName);
    out.encode("Port", port);
    out.encode("DiscoveryPort", discoveryPort);
    out.encode("Pin", pin);
    out.encode("MediaFolder", mediaFolder);
    // The list goes through encodeValue, the writer's form for whole values rather than scalars.
    out.encodeValue("SearchFolders", searchFolders);
    out.encode("TransferLimitOnAirMBps", transferLimitOnAirMBps);
    out.encode("AutoRejoin", autoRejoin);
    out.encode("RecordWithMaster", recordWithMaster);
    out.encode("RecordFolder", recordFolder);
}

} // namespace dorv
