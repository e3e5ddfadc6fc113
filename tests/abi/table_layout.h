// The first half of the ABI check, which needs no library: it shows that
// the host's declarations (host_interfaces.h), laid out by the platform
// compiler's own rules, give every table exactly the order that the
// contract lists.  Each operation is called the natural C++ way on an
// object whose tables are filled with recorders written from the contract,
// one per slot, each with that slot's own signature; the check compares the
// slot that answered, the receiver it got and the first argument word.
#ifndef QUELLGATE_TESTS_ABI_TABLE_LAYOUT_H_
#define QUELLGATE_TESTS_ABI_TABLE_LAYOUT_H_

// Runs the layout checks of ISmmPlugin, ConCommandBase, ConVar (both
// views), ConCommand and the field layout of the console objects.
void CheckTableLayout();

#endif  // QUELLGATE_TESTS_ABI_TABLE_LAYOUT_H_
