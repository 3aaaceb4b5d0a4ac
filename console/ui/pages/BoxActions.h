#pragma once
// The main window's company, department and user actions that open Tfrmbox: "单位修改",
// "添加部门", "修改部门", "删除部门", "删除用户", and
// "添加用户", which opens the modeless add-employee form. Main thread.

namespace corlane {

class TfrmMain;

/// Connects and enables the actions ("添加部门" only while a tree node is chosen).
void InstallBoxActions(TfrmMain& Main);

void company_editExecute(TfrmMain& Main);
void box_deptaddExecute(TfrmMain& Main);
void box_depteditExecute(TfrmMain& Main);
void box_deptdelExecute(TfrmMain& Main);
void box_userdelExecute(TfrmMain& Main);
/// "添加用户": the add-employee form for the chosen tree node's company (and department).
void box_useraddExecute(TfrmMain& Main);

}  // namespace corlane
