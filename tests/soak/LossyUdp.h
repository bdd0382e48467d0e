#pragma once
// Control of the bad network of LossyUdp.cpp from a test linked with it.

#include <cstdint>

namespace zb::soak {

/// Drops that fraction of incoming datagrams / fails that fraction of sends with EPERM.
void SetLoss(double lossRecv, double failSend);
/// From now on, for ms, nothing arrives and nothing sent gets anywhere.
void StartBlackout(uint32_t ms);
bool InBlackout();
uint64_t DroppedDatagrams();
uint64_t FailedSends();

}  // namespace zb::soak
