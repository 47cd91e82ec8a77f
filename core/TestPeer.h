#pragma once
// The one door the tests have into a class's inner workings.
//
// A knob only tests turn (a slice's size, a hold between slices, what a
// background step is doing) stays out of a class's public face: the class
// keeps it private and names its peer once, `friend struct TestPeer<Class>;`.
// The peers themselves live with the tests (tests/support/zvgui/peers), so
// the product never calls them and a reader of a public section sees only
// what the application uses.
template <class T>
struct TestPeer;
