/*
 * Serializes the records into a memory stream, reads them back as one block and wraps it in an
 * envelope for the caller's vector. Failures of any step end as false, not as an exception.
 */
#include "serialization/stats_batch.h"

#include "serialization/buffer_socket.h"
#include "serialization/connection_manager_wrapper.h"
#include "serialization/cps_writer.h"
#include "serialization/resource_messages.h"

bool PackStatsBatch(const StatsBatch& batch, std::vector<BYTE>& out) {
  try {
    BufferSocket stream;
    CpsWriter writer(&stream);
    for (const auto& record : batch)
      if (record) writer.WriteObject(record.get());
    const LONG size = stream.Size();
    if (size <= 0) return false;
    std::vector<BYTE> records(static_cast<std::size_t>(size));
    stream.Seek(0);
    if (stream.Read(records.data(), size) != size) return false;
    CpsByteArray array;
    array.SetData(records.data(), size);
    if (!array.data.IsPresent()) return false;

    BYTE* bytes = nullptr;
    const unsigned length = CpsObjectToBytes(&array, &bytes, true);
    // Owns the buffer before the check, so each way out frees it.
    const std::unique_ptr<BYTE[]> envelope(bytes);
    if (length == 0 || !envelope) return false;
    // The first touch of out, so earlier failures leave it as it was.
    out.insert(out.end(), envelope.get(), envelope.get() + length);
    return true;
  } catch (const std::exception&) {
    // CpsFatalStreamException for a record that cannot be written, the stream's Exception when
    // the batch outgrows the memory stream.
    return false;
  }
}
