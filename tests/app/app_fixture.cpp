/*
 * Builds the GUI test fixtures. SheetTest creates the application and its main sheet on the
 * recording host and virtual ports. SimulatedSheetTest first adds COM1 and a simulation with
 * handset "Lokal" registered at base "Basis", attaches its adapter to COM1, then runs the base
 * set-up.
 */
#include "app_fixture.h"

namespace k470::test {

void SheetTest::SetUp() {
  app = std::make_unique<CConfigApp>(host, ports);
  sheet = &app->CreateMainSheet();
}

void SheetTest::TearDown() {
  app.reset();
  // Runs after the application is gone, so what it left for deferred deletion is freed within the
  // test.
  ProcessDeferredDeletes();
}

void SheetTest::Show() {
  sheet->Create();
  host.RunPending();
}

void SheetTest::VisitAllPages() {
  for (int i = 0; i < sheet->GetPageCount(); ++i) sheet->SetActivePage(i);
  sheet->SetActivePage(0);
  host.RunPending();
}

void SimulatedSheetTest::SetUp() {
  com1 = &ports.AddPort("COM1");
  simulation = std::make_unique<sim::Simulation>(host.Clock());
  sim::World& world = simulation->GetWorld();
  world.AddStation({.id = "Lokal", .type = sim::StationType::Handset, .name = "Werkstatt"});
  world.AddStation({.id = "Basis", .type = sim::StationType::Base, .name = "Büro"});
  world.Register("Lokal", "Basis");
  adapter = &simulation->Attach(*com1, "Lokal");
  SheetTest::SetUp();
}

void SimulatedSheetTest::TearDown() {
  // The application goes first, while the simulation behind COM1 still exists.
  SheetTest::TearDown();
  simulation.reset();
}

bool SimulatedSheetTest::Connect() {
  if (!sheet->GetPort().Open("COM1")) return false;
  // Waits at most 20000 ms of host time for the configuration state.
  return host.RunUntil([&] { return sheet->GetPort().GetState() == LINK_CONFIG; }, 20000);
}

}  // namespace k470::test
