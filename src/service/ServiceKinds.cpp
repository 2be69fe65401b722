#include "ServiceKinds.h"

#include <cwchar>

const ServiceKind& OutlookServiceKind() {
  static const ServiceKind kind = {
      1,
      L"bvupdservoutlook",
      L"installoutlook",
      L"Global\\ExtOutlook",
      L"Global\\BrivonUpdateForOutlook",
      L"Global\\BrivonDeletetTempFileForOutlook",
      L"Global\\OutlookRunning",
      {L"OUTLOOK.exe"},
      {{L"Outlook", L"Pelorin.Connect"}},
      L"OutlookIconUpdateFlag",
      L"Update\\outlook",
      {
          L"OutLook update service start",
          L"OUTLOOK_SERVICE_CONTROL_STOP",
          L"DoOutLook Task...",
          nullptr,
          L"CreateEvent for outlook update failed,errcode = %d",
          L"CreateEvent for outlook update successful, name = %s",
          L"_beginthreadex for outlook update failed,errcode = %d",
          L"_beginthreadex for outlook_srv_core_thread successful",
          L"CreateEvent for delte update file failed,errcode = %d",
          L"CreateEvent for delete outlook update file successful, name[0] = %s",
          L"_beginthreadex for delete update outlook file failed,errcode = %d",
          L"_beginthreadex for delete_outlook_update_file_thread successful",
          L"CreateEvent for outlook running failed,errcode = %d",
          L"CreateEvent for outlook running successful, name = %s",
          L"_beginthreadex for outlook repair failed,errcode = %d",
          L"_beginthreadex for repair thread successful",
          L"_beginthreadex for update outlook shortcut's icon in startup menu thread successful",
          L"_beginthreadex for update outlook shortcut's icon in startup menu failed,errcode = %d",
          L"outlook_srv_core_thread start",
          L"receive outlook singnal begin launch outlook update",
          L"outlook_srv_core_thread exited",
          L"delete_outlook_update_file_thread start",
          L"delete_outlook_update_file_thread exited",
          L"repair_outlookaddin_thread start",
          L"repair_outlookaddin_thread exited",
          L"UpdateOutlookIconInStartupMenu start",
          L"OutlookIconUpdateFLag[%d]",
          L"OutlookLnkName[%s], OutlookIconPath[%s]",
          L"UpdateOutlookIconInStartupMenu exited",
      },
      true,
      false,
  };
  return kind;
}

const ServiceKind& OfficeServiceKind() {
  static const ServiceKind kind = {
      0,
      L"bvupdservoffice",
      L"installoffice",
      L"Global\\ExtOffice",
      L"Global\\BrivonUpdateForOffice",
      L"Global\\BrivonDeletetTempFileForOffice",
      L"Global\\OfficeRunning",
      {L"EXCEL.EXE", L"WINWORD.EXE", L"POWERPNT.EXE"},
      {{L"Excel", L"ZVExcelPlugins.Connect"},
       {L"Word", L"ZVWordPlugins.Connect"},
       {L"Powerpoint", L"ZVPowerpointPlugins.Connect"}},
      L"OfficeIconUpdateFlag",
      L"Update\\office",
      {
          L"Office updateservice start",
          L"OFFICE_SERVICE_CONTROL_STOP",
          L"DoOffice Task...",
          L"Do office Task finished",
          L"CreateEvent for officeEvent update failed,errcode = %d",
          L"CreateEvent for office update successful, name = %s",
          L"_beginthreadex for office update failed,errcode = %d",
          L"_beginthreadex for office_srv_core_thread successful",
          L"CreateEvent for delte update file failed,errcode = %d",
          L"CreateEvent for delete office update file successful, name[0] = %s",
          L"_beginthreadex for delete update office file failed,errcode = %d",
          L"_beginthreadex for delete_office_update_file_thread successful",
          L"CreateEvent for office running failed,errcode = %d",
          L"CreateEvent for office running successful, name = %s",
          L"_beginthreadex for office repair failed,errcode = %d",
          L"_beginthreadex for repair_officeaddin_thread thread successful",
          L"_beginthreadex for update office shortcut's icon in startup menu thread successful",
          L"_beginthreadex for update office shortcut's icon in startup menu failed,errcode = %d",
          L"office_srv_core_thread start",
          L"receive office singnal  begin launch office update",
          L"office_srv_core_thread exited",
          L"delete_office_update_file_thread start",
          L"delete_office_update_file_thread exited",
          L"repair_officeaddin_thread start",
          L"repair_officeaddin_thread exited",
          L"UpdateOfficeIconInStartupMenu start",
          L"OfficeIconUpdateFLag[%d]",
          L"OfficeLnkName[%s],OfficeIconPath[%s]",
          L"UpdateOfficeIconInStartupMenu exited",
      },
      false,
      true,
  };
  return kind;
}

const ServiceKind* ServiceKindByInstallWord(const wchar_t* word) {
  if (!word) return nullptr;
  for (const ServiceKind* kind : {&OutlookServiceKind(), &OfficeServiceKind()}) {
    if (wcscmp(word, kind->installWord) == 0) return kind;
  }
  return nullptr;
}
