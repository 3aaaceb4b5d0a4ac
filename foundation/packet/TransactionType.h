#pragma once
// The transaction kind a packet's "Transaction-Type" head carries.

enum class TNetTransactionType { taNone, taRequest, taResponse };
