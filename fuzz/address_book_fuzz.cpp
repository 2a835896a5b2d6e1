// The client's stored address book "config\addrbook.ini" (a keyed chunk
// archive of addresses with each server link's saved state, and the client's
// identity), read as the connection screen reads it.
#include "fuzz_support.h"
#include "net/peer_link.h"
#include "screens/address_book.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CAddressBook book;
    book.tag = 3;
    book.records.push_back({CNetAddress({10, 0, 0, 7}, 8888), {1, 2, 3, 4, 5}});
    book.records.push_back({CNetAddress({192, 0, 2, 1}, 9000), {}});
    seeds.AddWithLargeClaims("book", address_book::Write(book), {1, 4, 9});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CAddressBook book;
    address_book::Read(data, size, book);
    for (const CAddressBook::Record& record : book.records)
        if (record.info.size() > CAddressBook::kMaxInfoBytes) __builtin_trap();
    book.Find(CNetAddress({10, 0, 0, 7}, 8888));
    address_book::Write(book);
}
