#pragma once
// The texts and rules of the sync views (toolbar banners, slave overlay, the "Sincronia" tab and the
// conflicts sheet), over the engine's status and plain values, so that the widgets only lay them out.
// Pure functions; any thread.
#include "DorvCore/sync/SyncStatus.h"
#include "DorvCore/syncdoc/ResourceMatching.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv::SyncViewTexts {

// "latência 2,3 ms": the round trip with one decimal and a decimal comma; nothing while it is unknown.
std::optional<std::string> latency(double rttMs);

// ---- Link section ----
// The role line of the link section.
std::string roleLine(const SyncStatus &status, const std::string &partnerName);
// The master's one-line summary of the slave's report.
std::string slaveLine(const SlaveStatusBody &report);
// host · platform app, then " · latência …" and " · relógio …" when known.
std::string partnerLine(const SyncStatus &status, const std::string &partnerHost);
// The link is up and its round trip is above 5 ms.
bool slowLink(const SyncStatus &status);
// "Mídia: 3 de 5 copiadas · faltam …"; nothing unless this computer is a slave with files to copy.
std::optional<std::string> mediaText(const SyncStatus &status);
// The first four unfinished transfers, in list order.
std::vector<TransferInfo> transferRows(const SyncStatus &status);
// "<n> conflito(s) de entrada" and " · <m> aviso(s)" when some are not blocking.
std::string conflictsText(const SyncStatus &status);

// ---- Slave overlay ----
struct GridFollow {
    bool following = false;
    double maxAbsErrorMs = 0;
    std::optional<double> offSinceMs; // media clock, ms
    double nowMs = 0;                 // media clock, ms
};
// How the link to the master is doing, in one line.
std::string stateLine(const SyncStatus &status, const GridFollow &grid);
// Whether this slave records along with the master.
std::string recordLine(bool recording, const std::optional<std::string> &recordError, bool recordWithMaster);
// The copy bar's share (0 to 1) and its text.
double copyProgress(const SyncStatus &status);
std::string copyText(const SyncStatus &status);

// ---- Peers and this computer ----
// address · platform app · role text, and " · project" when the peer has one open.
std::string peerDetail(const DiscoveredPeer &peer);
// "ligado ✓" or "parceiro" for the partner's row while linked; nothing for any other row.
std::optional<std::string> peerState(const DiscoveredPeer &peer, const SyncStatus &status);
// "Conectar como SLAVE" may be pressed on this row.
bool canJoin(const DiscoveredPeer &peer, const SyncStatus &status);
// "Conectar" may be pressed with this typed address.
bool canConnect(const std::string &address, const SyncStatus &status);
// "IPs deste computador: a, b · porta 7070"; says so when the network gave no address or the engine has not
// read them yet (sync off), and when no port is open.
std::string addressesLine(const SyncStatus &status);
// Below this many characters a PIN can be found by trying; such PINs are still taken, since partners
// may already use one, but the operator is warned.
inline constexpr std::size_t minimumSafePinLength = 6;
// A PIN is set and shorter than minimumSafePinLength.
bool shortPin(const std::string &pin);
// What the PIN field says beside it: the link is not encrypted, and a short PIN can be guessed.
inline constexpr const char *pinNote = "A ligação entre os computadores não é criptografada: a senha só evita "
                                       "ligações de outros. Uma senha curta pode ser adivinhada; use 6 caracteres "
                                       "ou mais.";
// The status line once the sync settings are applied with this PIN; it warns again of a short one.
std::string appliedStatus(const std::string &pin);

// ---- Conflicts ----
// "CAPTURA", "TELA", "NDI", "ÁUDIO".
std::string conflictBadge(ResourceKind kind);
// The master's device as the row names it after "No master: ".
std::string masterDevice(const ResourceRef &ref);
// The picker's items in order (text shown, value kept): "— escolha —", the local options, for NDI the
// keep choice, and no input.
std::vector<ResourceOption> conflictChoices(const ResourceRef &ref, const LocalResources &local);
inline constexpr const char *keepChoice = "__keep__";
inline constexpr const char *noInputChoice = "__noinput__";
// The engine's decision for a chosen value, and the local device it names.
std::pair<BindingChoice, std::optional<std::string>> binding(const std::string &choice);

// Text with white space removed at both ends.
std::string trimmed(const std::string &text);

} // namespace dorv::SyncViewTexts
